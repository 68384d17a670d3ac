// expect: Property 'fireAt' is missing
// fireAt is required, also for an immediate notification that ignores it.
const reminder: Korvo.Reminder = { id: "a", title: "A", body: "B" };
void window.__KORVO_IPC__?.invoke("korvo_notify", { reminder });
export {}; // a module of its own, so that the cases do not share names
