// expect: error TS2769: No overload matches this call.
// A command name that is none of the eight.
void window.__KORVO_IPC__?.invoke("korvo_notfy", { reminder: { id: "a", title: "A", fireAt: Date.now() } });
export {}; // a module of its own, so that the cases do not share names
