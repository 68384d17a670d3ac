// expect: error TS18048: 'window.__KORVO_IPC__' is possibly 'undefined'.
// Outside the desktop app the bridge does not exist, so a page must check for it.
void window.__KORVO_IPC__.invoke("korvo_clear_reminders");
export {}; // a module of its own, so that the cases do not share names
