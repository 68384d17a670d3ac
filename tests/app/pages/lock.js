// Asks for pointer lock on every click in this document and tells `report` how it went; a lock is let
// go at once, so the next click reaches its own document.
function watchPointerLock(report) {
  document.addEventListener('pointerlockchange', () => {
    if (document.pointerLockElement) {
      report('locked');
      document.exitPointerLock();
    }
  });
  document.addEventListener('pointerlockerror', () => report('refused'));
  document.addEventListener('click', () => {
    const asked = document.body.requestPointerLock();
    if (asked && asked.catch) asked.catch(() => {});
  });
}
