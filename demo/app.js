// @ts-check
// The Korvo demo page. Each button calls one desktop command through window.__KORVO_IPC__ and shows
// the reply, or the failure text, beside it and in the log. The page also renders its own routes
// (/, /today, /tasks/42) so that a click on a notification visibly lands somewhere.

const korvo = window.__KORVO_MAC_APP__;
const bridge = window.__KORVO_IPC__;

/** @param {string} id */
function byId(id) {
    const element = document.getElementById(id);
    if (element === null) throw new Error(`the page has no #${id}`);
    return element;
}

/** @param {string} id */
function input(id) {
    return /** @type {HTMLInputElement} */ (byId(id));
}

/** @param {unknown} value */
function shown(value) {
    return typeof value === "string" ? value : JSON.stringify(value);
}

/** @param {Date} when */
function clock(when) {
    return when.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });
}

// ---- log ------------------------------------------------------------------------------------------

const MAX_LOG_ENTRIES = 200;

/**
 * Adds a pending entry for one call; the returned function completes it.
 * @param {string} command
 * @param {unknown} args
 * @param {string} [note]
 * @returns {(state: "ok" | "error", text: string) => void}
 */
function logCall(command, args, note) {
    const log = byId("log");
    const entry = document.createElement("li");
    entry.dataset.state = "pending";
    entry.dataset.command = command;
    const time = document.createElement("time");
    time.textContent = clock(new Date());
    const call = document.createElement("code");
    call.className = "call";
    call.textContent = args === undefined ? command : `${command} ${JSON.stringify(args)}`;
    call.title = call.textContent;
    const outcome = document.createElement("span");
    outcome.className = "outcome";
    outcome.textContent = "…";
    entry.append(time, call);
    if (note) {
        const small = document.createElement("span");
        small.className = "note";
        small.textContent = note;
        entry.append(small);
    }
    entry.append(outcome);
    log.prepend(entry);
    while (log.children.length > MAX_LOG_ENTRIES) log.lastElementChild?.remove();
    return (state, text) => {
        entry.dataset.state = state;
        outcome.textContent = (state === "ok" ? "→\u00a0" : "✗\u00a0") + text;
    };
}

// ---- calls ----------------------------------------------------------------------------------------

/**
 * @param {HTMLElement} result
 * @param {"idle" | "pending" | "ok" | "error"} state
 * @param {string} text
 * @param {string} [value]
 */
function setResult(result, state, text, value) {
    result.dataset.state = state;
    result.dataset.value = value ?? text;
    result.textContent = text;
    result.title = text;
}

/**
 * Runs one command for the button pair #btn-<key> / #result-<key> and records it in the log.
 * `start` makes the call itself, so that every call site is checked against the declared commands.
 * @template T
 * @param {string} key
 * @param {string} command
 * @param {unknown} args
 * @param {() => Promise<T>} start
 * @param {string} [pendingText]
 * @returns {Promise<{ok: true, value: T} | {ok: false, text: string}>}
 */
async function track(key, command, args, start, pendingText) {
    const result = byId(`result-${key}`);
    const button = /** @type {HTMLButtonElement} */ (byId(`btn-${key}`));
    setResult(result, "pending", pendingText ?? "waiting for Korvo…", "");
    const finish = logCall(command, args);
    button.disabled = true;
    try {
        const value = await start();
        setResult(result, "ok", value === null ? "done (null)" : shown(value), JSON.stringify(value));
        finish("ok", JSON.stringify(value));
        return { ok: true, value };
    } catch (reason) {
        // Failures arrive as one plain text.
        const text = typeof reason === "string" ? reason : String(reason);
        setResult(result, "error", text);
        finish("error", text);
        return { ok: false, text };
    } finally {
        button.disabled = false;
    }
}

/**
 * The reminders scheduled by "Schedule these", counted from `now`.
 * @param {number} now
 * @returns {Korvo.Reminder[]}
 */
function plannedReminders(now) {
    return [
        { id: "stand-up", title: "Stand-up in 10 seconds", body: "Room 4, bring the board.", fireAt: now + 10_000, href: "/today" },
        { id: "report", title: "Quarterly report", body: "Finance wants it by noon.", fireAt: now + 30_000, href: "/tasks/42" },
        { id: "plants", title: "Water the plants", fireAt: now + 120_000 },
    ];
}

/** @param {number} ms */
function inWords(ms) {
    const seconds = Math.round(ms / 1000);
    return seconds < 60 ? `${seconds} s` : `${Math.round(seconds / 60)} min`;
}

function renderPlan() {
    const now = Date.now();
    const body = /** @type {HTMLTableElement} */ (byId("reminder-plan")).tBodies[0];
    if (body === undefined) return;
    body.replaceChildren(...plannedReminders(now).map((reminder) => {
        const row = document.createElement("tr");
        for (const text of [inWords(reminder.fireAt - now), reminder.title, reminder.href ?? "—"]) {
            const cell = document.createElement("td");
            cell.textContent = text;
            row.append(cell);
        }
        return row;
    }));
}

/** @param {Korvo.UpdateStatus} status */
function showVersions(status) {
    byId("current-version").textContent = status.current_version;
    byId("available-version").textContent = status.available_version ?? "none (up to date)";
}

/** @param {Korvo.Ipc} ipc */
function wireButtons(ipc) {
    byId("btn-request").addEventListener("click", () => {
        void track("request", "korvo_request_notifications", undefined,
            () => ipc.invoke("korvo_request_notifications"), "waiting for your answer…");
    });
    byId("btn-status").addEventListener("click", () => {
        void track("status", "korvo_notification_status", undefined, () => ipc.invoke("korvo_notification_status"));
    });
    byId("btn-settings").addEventListener("click", () => {
        void track("settings", "korvo_open_notification_settings", undefined,
            () => ipc.invoke("korvo_open_notification_settings"));
    });
    byId("btn-notify").addEventListener("click", () => {
        const href = input("notify-href").value;
        /** @type {Korvo.Reminder} */
        const reminder = {
            id: `demo-${Date.now()}`,
            title: input("notify-title").value,
            body: input("notify-body").value,
            fireAt: Date.now(),
            href: href === "" ? null : href,
        };
        void track("notify", "korvo_notify", { reminder }, () => ipc.invoke("korvo_notify", { reminder }));
    });
    byId("btn-schedule").addEventListener("click", () => {
        const reminders = plannedReminders(Date.now());
        renderPlan();
        void track("schedule", "korvo_schedule_reminders", { reminders },
            () => ipc.invoke("korvo_schedule_reminders", { reminders }));
    });
    byId("btn-clear").addEventListener("click", () => {
        void track("clear", "korvo_clear_reminders", undefined, () => ipc.invoke("korvo_clear_reminders"));
    });
    byId("btn-update-status").addEventListener("click", async () => {
        const outcome = await track("update-status", "korvo_update_status", undefined,
            () => ipc.invoke("korvo_update_status"));
        if (outcome.ok) showVersions(outcome.value);
    });
    byId("btn-install").addEventListener("click", () => {
        // A successful install never answers: Korvo replaces itself and restarts into the new version.
        void track("install", "korvo_install_update", undefined, () => ipc.invoke("korvo_install_update"),
            "downloading and installing; Korvo restarts when done…");
    });

    // Calls that are refused on purpose. Their names and arguments bypass the declarations, which
    // would not let them through.
    const unchecked = /** @type {{invoke(command: string, args?: unknown): Promise<unknown>}} */ (/** @type {unknown} */ (ipc));
    byId("btn-misspelt").addEventListener("click", () => {
        const reminder = { id: "x", title: "Hello", fireAt: Date.now() };
        void track("misspelt", "korvo_Notify", { reminder }, () => unchecked.invoke("korvo_Notify", { reminder }));
    });
    byId("btn-missing-arg").addEventListener("click", () => {
        void track("missing-arg", "korvo_notify", {}, () => unchecked.invoke("korvo_notify", {}));
    });
    byId("btn-bad-reminder").addEventListener("click", () => {
        const reminder = { id: "x", title: "Hello", fireAt: "in five minutes" };
        void track("bad-reminder", "korvo_notify", { reminder }, () => unchecked.invoke("korvo_notify", { reminder }));
    });
}

/**
 * A header badge filled by a call made on load (also logged).
 * @template T
 * @param {string} id
 * @param {string} command
 * @param {() => Promise<T>} start
 * @param {(value: T) => string} describe
 */
async function badge(id, command, start, describe) {
    const element = byId(id);
    const finish = logCall(command, undefined, "on load");
    try {
        const value = await start();
        element.dataset.state = "ok";
        element.textContent = describe(value);
        finish("ok", JSON.stringify(value));
        return value;
    } catch (reason) {
        const text = typeof reason === "string" ? reason : String(reason);
        element.dataset.state = "error";
        element.textContent = `${element.id === "badge-version" ? "updates" : "notifications"}: unavailable`;
        element.title = text;
        finish("error", text);
        return undefined;
    }
}

// ---- capability object ----------------------------------------------------------------------------

function showCapabilities() {
    const state = byId("korvo-state");
    const table = byId("capabilities");
    const host = byId("badge-host");
    if (korvo === undefined) {
        state.dataset.state = "error";
        state.textContent = "Not running inside Korvo: window.__KORVO_MAC_APP__ is not defined.";
        host.dataset.state = "error";
        host.textContent = "in a browser";
        for (const id of ["badge-version", "badge-permission"]) byId(id).hidden = true;
    } else {
        state.dataset.state = "ok";
        state.textContent = `Running inside Korvo. The object is ${Object.isFrozen(korvo) ? "frozen" : "NOT frozen"}.`;
        host.dataset.state = "ok";
        host.textContent = "inside Korvo";
        for (const [name, value] of Object.entries(korvo)) {
            const row = document.createElement("tr");
            const key = document.createElement("th");
            const code = document.createElement("code");
            code.textContent = name;
            key.append(code);
            const cell = document.createElement("td");
            cell.textContent = String(value);
            cell.dataset.value = String(value);
            row.id = `cap-${name}`;
            row.append(key, cell);
            table.append(row);
        }
    }
    byId("bridge-state").textContent = bridge === undefined
        ? "window.__KORVO_IPC__ is not defined, so the buttons below are off."
        : "window.__KORVO_IPC__.invoke(command, args) is available.";

    /** @type {Record<string, boolean>} */
    const offers = {
        bridge: bridge !== undefined,
        notifications: bridge !== undefined && korvo?.canSendNotifications === true,
        updates: bridge !== undefined && korvo?.canUpdateItself === true,
    };
    for (const button of document.querySelectorAll("button[data-needs]")) {
        const needs = /** @type {HTMLButtonElement} */ (button).dataset.needs ?? "bridge";
        /** @type {HTMLButtonElement} */ (button).disabled = !offers[needs];
    }
}

// ---- routes ---------------------------------------------------------------------------------------

/** @type {Record<string, {title: string, text: string, items: string[]}>} */
const ROUTES = {
    "/": {
        title: "Korvo demo",
        text: "Try the desktop commands below. Notifications link to Today and Task 42.",
        items: [],
    },
    "/today": {
        title: "Today",
        text: "Three things planned. The stand-up reminder links here.",
        items: ["09:30 Stand-up, room 4", "12:00 Quarterly report to finance", "17:00 Water the plants"],
    },
    "/tasks/42": {
        title: "Task 42 · Send the quarterly report",
        text: "Due today at noon. The report reminder and “Post notification” link here.",
        items: ["Collect the numbers from the sales sheet", "Ask Dana for the forecast", "Send to finance@…"],
    },
};

function showRoute() {
    const path = location.pathname.replace(/\/+$/, "") || "/";
    const route = ROUTES[path] ?? {
        title: "Page not found",
        text: `Nothing lives at ${path} in this demo.`,
        items: [],
    };
    byId("route").dataset.path = path;
    byId("route-path").textContent = location.pathname + location.search + location.hash;
    byId("route-title").textContent = route.title;
    byId("route-text").textContent = route.text;
    byId("route-list").replaceChildren(...route.items.map((item) => {
        const li = document.createElement("li");
        li.textContent = item;
        return li;
    }));
    for (const link of document.querySelectorAll("nav a")) {
        link.classList.toggle("current", /** @type {HTMLElement} */ (link).dataset.route === path);
    }
}

// ---- start ----------------------------------------------------------------------------------------

function start() {
    showRoute();
    showCapabilities();
    renderPlan();
    byId("btn-clear-log").addEventListener("click", () => byId("log").replaceChildren());
    if (bridge === undefined) return;
    wireButtons(bridge);
    if (korvo?.canUpdateItself) {
        void badge("badge-version", "korvo_update_status", () => bridge.invoke("korvo_update_status"), (status) => {
            showVersions(status);
            return status.available_version === null
                ? `version ${status.current_version}`
                : `version ${status.current_version} · ${status.available_version} available`;
        });
    }
    if (korvo?.canSendNotifications) {
        void badge("badge-permission", "korvo_notification_status", () => bridge.invoke("korvo_notification_status"),
            (permission) => `notifications: ${permission}`);
    }
}

start();
