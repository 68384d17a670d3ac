// expect: error TS2769: No overload matches this call.
// korvo_notify needs its "reminder" argument.
void window.__KORVO_IPC__?.invoke("korvo_notify", {});
export {}; // a module of its own, so that the cases do not share names
