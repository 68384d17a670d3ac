// The page's side of the command bridge, evaluated once per document before any page script, in the
// page's own script world. It defines the frozen global `name` whose invoke() returns a promise per
// call, and returns [settle, deliver] to the native side: settle(id, ok, replyJsonText) answers a
// call, deliver(callbackId, payloadJsonText) runs a callback the page registered.
// `post(id, name, json)` and `postRaw(id, nameOrUtf8Bytes, json, bytesOrZero)` are the only things a
// platform supplies: they hand one call to native code bound to this document and return false when
// the document is no longer shown (nothing was sent). The common call (a plain name, JSON arguments)
// crosses as a number and two strings only, which engines convert without wrapper objects.
(function (post, postRaw, name) {
  'use strict';
  const P = Promise, stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView;
  const AB = ArrayBuffer, U8 = Uint8Array, Str = String, freeze = Object.freeze, define = Object.defineProperty;
  const create = Object.create;
  // A name that native text conversion would mangle (a NUL inside, a lone surrogate) travels as UTF-8
  // bytes instead, whole (the surrogate as U+FFFD).
  const encode = TextEncoder.prototype.encode.bind(new TextEncoder());
  const wellFormed = String.prototype.isWellFormed, indexOf = String.prototype.indexOf, apply = Reflect.apply;
  const plain = s => wellFormed !== undefined && apply(wellFormed, s, []) && apply(indexOf, s, ['\0']) < 0;
  const pending = create(null), callbacks = create(null);
  let nextCall = 1, nextCallback = 1;
  function invoke(command, args) {
    return new P(function (resolve, reject) {
      let name, json = '', bytes = null;
      try {
        name = Str(command);
        if (args instanceof AB) bytes = new U8(args);
        else if (isView(args)) bytes = new U8(args.buffer, args.byteOffset, args.byteLength);
        else json = stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        reject('Command ' + (name === undefined ? '' : name) + ' arguments could not be sent: ' +
               Str(e && e.message || e));
        return;
      }
      if (json === undefined) json = '';
      const id = nextCall++;
      pending[id] = [resolve, reject];
      const sent = bytes === null && plain(name) ? post(id, name, json)
                                                 : postRaw(id, plain(name) ? name : encode(name), json, bytes || 0);
      if (!sent) {
        delete pending[id];
        reject('Command ' + name + ' was called from a document that is no longer shown');
      }
    });
  }
  function registerCallback(fn) {
    if (typeof fn !== 'function') throw new TypeError('registerCallback expects a function');
    const id = nextCallback++;
    callbacks[id] = fn;
    return id;
  }
  function unregisterCallback(id) { delete callbacks[id]; }
  define(window, name, {
    value: freeze({ invoke: invoke, registerCallback: registerCallback, unregisterCallback: unregisterCallback }),
    writable: false, configurable: false, enumerable: false
  });
  function settle(id, ok, text) {
    const call = pending[id];
    if (call === undefined) return;
    delete pending[id];
    let value;
    try { value = parse(text); } catch (e) { ok = false; value = 'the reply could not be read'; }
    (ok ? call[0] : call[1])(value);
  }
  function deliver(id, text) {
    const fn = callbacks[id];
    if (typeof fn === 'function') fn(parse(text));
  }
  return [settle, deliver];
})
