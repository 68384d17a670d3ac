// Shared by the test pages: settle() turns a promise into {ok, value}; report() sends a result home.
const ipc = window.__TEST_IPC__;
function settle(promise) {
  return promise.then(value => ({ ok: true, value }), value => ({ ok: false, value }));
}
function report(name, value) { return ipc.invoke('report', { name, value }); }
