// Evaluated once per document before any page script, in a script world of the bridge's own that
// pages cannot reach, so nothing a page redefines changes what it reads. Returns [address(), origin()]
// for that one document. The capture-phase listeners are the document's first: pagehide marks it as
// leaving (hidden(persisted)) before any listener of the page can run, and pageshow from the
// back-forward cache shows it again (shown()).
(function (hidden, shown) {
  'use strict';
  const doc = document;
  addEventListener('pagehide', function (event) { hidden(event.persisted); }, true);
  addEventListener('pageshow', function (event) { if (event.persisted) shown(); }, true);
  return [function () { return doc.URL; }, function () { return self.origin; }];
})
