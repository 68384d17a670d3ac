// A small page script for the Korvo web app: it turns on reminders when running inside the desktop
// app, keeps the pending reminders in step with the user's tasks, and offers an update when one exists.
// It runs unchanged in an ordinary browser tab, where it does nothing.

interface Task {
    id: number;
    title: string;
    notes: string;
    due: Date;
}

const korvo = window.__KORVO_MAC_APP__;
const ipc = window.__KORVO_IPC__;

function reminderFor(task: Task): Korvo.Reminder {
    return {
        id: `task-${task.id}`,
        title: task.title,
        body: task.notes,
        fireAt: task.due.getTime(),
        href: `/tasks/${task.id}`,
    };
}

// The failure of a call is a plain text; show it as it is.
function explain(reason: unknown): string {
    return typeof reason === "string" ? reason : String(reason);
}

async function enableReminders(bridge: Korvo.Ipc): Promise<boolean> {
    let permission: Korvo.PermissionStatus = await bridge.invoke("korvo_notification_status");
    if (permission === "default") permission = await bridge.invoke("korvo_request_notifications");
    return permission === "granted";
}

// korvo_schedule_reminders replaces the whole pending set, so always send the complete list.
async function syncReminders(bridge: Korvo.Ipc, tasks: readonly Task[]): Promise<void> {
    const future = tasks.filter((task) => task.due.getTime() > Date.now());
    const reminders: Korvo.ReminderInput[] = future.map(reminderFor);
    // The array form is accepted too, and both forms may be mixed in one list.
    reminders.push(["digest", "Daily digest", "Your plan for tomorrow", Date.now() + 86_400_000, "/today"]);
    await bridge.invoke("korvo_schedule_reminders", { reminders });
}

async function notifyDone(bridge: Korvo.Ipc, task: Task): Promise<void> {
    await bridge.invoke("korvo_notify", { reminder: { ...reminderFor(task), title: `Done: ${task.title}` } });
}

async function offerUpdate(bridge: Korvo.Ipc, banner: HTMLElement): Promise<void> {
    const status: Korvo.UpdateStatus = await bridge.invoke("korvo_update_status");
    if (status.available_version === null) return;
    banner.textContent = `Korvo ${status.available_version} is ready (you have ${status.current_version}).`;
    const install = document.createElement("button");
    install.textContent = "Restart and update";
    install.addEventListener("click", () => {
        install.disabled = true;
        // Success never settles: the app restarts into the new version.
        bridge.invoke("korvo_install_update").catch((reason: unknown) => {
            const text = explain(reason);
            const known: Korvo.FixedFailureText = "Korvo is already up to date.";
            banner.textContent = text === known ? "You already have the newest Korvo." : `Update failed: ${text}`;
            install.disabled = false;
        });
    });
    banner.append(install);
}

async function main(): Promise<void> {
    if (korvo === undefined || ipc === undefined) return; // an ordinary browser tab
    const banner = document.getElementById("korvo-banner");
    const tasks: Task[] = [
        { id: 42, title: "Send the quarterly report", notes: "Finance wants it by noon", due: new Date(Date.now() + 3_600_000) },
        { id: 43, title: "Water the plants", notes: "", due: new Date(Date.now() - 60_000) },
    ];
    try {
        if (korvo.canSendNotifications && (await enableReminders(ipc))) {
            await syncReminders(ipc, tasks);
            await notifyDone(ipc, tasks[1]!);
        }
    } catch (reason) {
        if (explain(reason) === "Notifications need Korvo to be running as an installed app.") {
            console.info("Reminders are off: Korvo runs outside its app bundle.");
        } else {
            console.warn(`Reminders are off: ${explain(reason)}`);
        }
    }
    if (korvo.canUpdateItself && banner !== null) {
        await offerUpdate(ipc, banner).catch((reason: unknown) => console.warn(explain(reason)));
    }
    const settings = document.getElementById("notification-settings");
    settings?.addEventListener("click", () => {
        void ipc.invoke("korvo_open_notification_settings").catch((reason: unknown) => alert(explain(reason)));
    });
}

void main();
