// Calls that the declarations must refuse. Each line below the directive has to be a type error;
// if the declarations ever stop catching one, tsc reports the directive as unused and the check fails.

declare const bridge: Korvo.Ipc;
const later = Date.now() + 60_000;

// @ts-expect-error: misspelt command
void bridge.invoke("korvo_notfy", { reminder: { id: "a", title: "A", fireAt: later } });
// @ts-expect-error: command names are case-sensitive
void bridge.invoke("korvo_Notify", { reminder: { id: "a", title: "A", fireAt: later } });
// @ts-expect-error: korvo_notify without its argument object
void bridge.invoke("korvo_notify");
// @ts-expect-error: korvo_notify with an empty argument object (the "reminder" key is required)
void bridge.invoke("korvo_notify", {});
// @ts-expect-error: the list goes under "reminders", not "reminder"
void bridge.invoke("korvo_schedule_reminders", { reminder: [] });
// @ts-expect-error: "reminders" must be an array
void bridge.invoke("korvo_schedule_reminders", { reminders: { id: "a", title: "A", fireAt: later } });
// @ts-expect-error: fireAt is required, also for immediate notifications
void bridge.invoke("korvo_notify", { reminder: { id: "a", title: "A" } });
// @ts-expect-error: fireAt is a number of milliseconds, not a text or a Date
void bridge.invoke("korvo_notify", { reminder: { id: "a", title: "A", fireAt: "2026-12-15T12:00:00Z" } });
// @ts-expect-error: the key is fireAt (lower camel case)
void bridge.invoke("korvo_notify", { reminder: { id: "a", title: "A", fire_at: later } });
// @ts-expect-error: body may be missing but not null
void bridge.invoke("korvo_notify", { reminder: { id: "a", title: "A", body: null, fireAt: later } });
// @ts-expect-error: id is a text
void bridge.invoke("korvo_notify", { reminder: { id: 7, title: "A", fireAt: later } });
// @ts-expect-error: the array form needs at least id, title, body and fireAt
void bridge.invoke("korvo_notify", { reminder: ["a", "A", later] });
// @ts-expect-error: the array form has at most five elements
void bridge.invoke("korvo_notify", { reminder: ["a", "A", "", later, "/today", "extra"] });
// @ts-expect-error: commands without arguments take none
void bridge.invoke("korvo_clear_reminders", { all: true });

async function replies(): Promise<void> {
    const status = await bridge.invoke("korvo_update_status");
    // @ts-expect-error: UpdateStatus keys use snake case
    void status.availableVersion;
    // @ts-expect-error: available_version may be null
    status.available_version.split(".");
    const permission = await bridge.invoke("korvo_notification_status");
    // @ts-expect-error: permission is one of "granted", "denied", "default"
    if (permission === "allowed") return;
    // @ts-expect-error: the capability object is absent outside Korvo
    void window.__KORVO_MAC_APP__.canSendNotifications;
    const capabilities = window.__KORVO_MAC_APP__;
    // @ts-expect-error: the capability object is frozen
    if (capabilities) capabilities.canUpdateItself = true;
}
void replies;
