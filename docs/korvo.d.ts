// Type declarations for pages of the Korvo web app running inside the Korvo desktop app.
//
// Add this file to your TypeScript project (for example through "files" or "include" in tsconfig.json,
// or with a triple-slash reference). It declares two optional globals on `window`:
//
//   window.__KORVO_MAC_APP__  what the desktop app offers; absent in an ordinary browser tab
//   window.__KORVO_IPC__      the command bridge: invoke(command, args) → Promise
//
// The bridge only answers the web app's own origin in the main window; see docs/guide.md for the
// rules, the behaviour of every command and every failure text.

declare namespace Korvo {
    /**
     * The capability object. The desktop app creates it, frozen, before any script of the page runs,
     * in every top-level document of its window (never in iframes). The values are fixed: they say what
     * the app offers, not whether it works right now (a notification command can still fail, for
     * example when Korvo does not run as an installed app).
     */
    interface Capabilities {
        /** Links that ask for a new window (target="_blank", window.open) open in the default browser. */
        readonly opensLinksInBrowser: true;
        /** korvo_update_status and korvo_install_update are available. */
        readonly canUpdateItself: true;
        /** The six notification commands are available. */
        readonly canSendNotifications: true;
    }

    /**
     * A notification or reminder, object form. Keys are case-sensitive; other keys are ignored.
     * Texts are shown as given: nothing is trimmed or shortened.
     */
    interface Reminder {
        /** The web app's identity for it. Immediate notifications use it unchanged as their identifier;
         *  scheduled reminders use "reminder:" + id. Uniqueness is not checked. */
        id: string;
        title: string;
        /** Missing means the empty text. null is refused. */
        body?: string;
        /** Milliseconds since 1970-01-01T00:00:00Z (like Date.now()). May carry a fraction, which
         *  is dropped when scheduling. Required also by korvo_notify, which ignores it. */
        fireAt: number;
        /** Link opened in the window when the notification is clicked. Missing or null: no link. */
        href?: string | null;
    }

    /** A reminder in array form: the fields in this order, four or five elements. */
    type ReminderTuple =
        | [id: string, title: string, body: string, fireAt: number]
        | [id: string, title: string, body: string, fireAt: number, href: string | null];

    /** Either JSON form of a reminder; each element of a list may use either. */
    type ReminderInput = Reminder | ReminderTuple;

    /** Notification permission. "default": the user has not been asked yet. */
    type PermissionStatus = "granted" | "denied" | "default";

    /** Reply of korvo_update_status. Both keys are always present. */
    interface UpdateStatus {
        /** The running version, for example "0.2.1". */
        current_version: string;
        /** The newer release on the update server, or null when there is none. */
        available_version: string | null;
    }

    /** Commands without arguments take no object, or an empty one. */
    type NoArgs = Record<string, never>;

    /** Every command with its argument object and its reply. */
    interface Commands {
        korvo_notify: { args: { reminder: ReminderInput }; reply: null };
        korvo_schedule_reminders: { args: { reminders: ReminderInput[] }; reply: null };
        korvo_clear_reminders: { args: NoArgs; reply: null };
        korvo_request_notifications: { args: NoArgs; reply: PermissionStatus };
        korvo_notification_status: { args: NoArgs; reply: PermissionStatus };
        korvo_open_notification_settings: { args: NoArgs; reply: null };
        korvo_update_status: { args: NoArgs; reply: UpdateStatus };
        /** Never fulfilled: on success the app installs the update and restarts into it. */
        korvo_install_update: { args: NoArgs; reply: never };
    }

    type CommandName = keyof Commands;

    /**
     * A rejected call's reason: always one plain English text (a string, never an Error object).
     * Texts that pages commonly compare with are listed in FixedFailureText.
     */
    type FailureText = string;

    /** Failure texts that never vary, for comparisons such as `reason === "Korvo is already up to date."`. */
    type FixedFailureText =
        | "Notifications need Korvo to be running as an installed app."
        | "macOS did not answer about notifications."
        | "Korvo is already up to date."
        | "Could not fetch a valid release JSON from the remote"
        | "Updater does not have any endpoints set."
        | "Failed to determine updater package extract path."
        | "The signature verification failed"
        | "The signature was created with a different key than the one provided"
        | "Failed to move the new app into place";

    /**
     * The command bridge. Every call settles exactly once (fulfilled with the reply, or rejected with
     * a FailureText), except a successful korvo_install_update, which never settles because the app
     * restarts.
     */
    interface Ipc {
        /** Posts a notification at once. */
        invoke(command: "korvo_notify", args: { reminder: ReminderInput }): Promise<null>;
        /** Replaces all pending reminders with the future ones of this complete list (at most 60). */
        invoke(command: "korvo_schedule_reminders", args: { reminders: ReminderInput[] }): Promise<null>;
        /** Removes all pending reminders; delivered notifications stay. */
        invoke(command: "korvo_clear_reminders", args?: NoArgs): Promise<null>;
        /** Asks the user for permission if they have not decided yet, then replies the permission. */
        invoke(command: "korvo_request_notifications", args?: NoArgs): Promise<PermissionStatus>;
        /** Reads the permission without asking. */
        invoke(command: "korvo_notification_status", args?: NoArgs): Promise<PermissionStatus>;
        /** Opens the system's notification settings for Korvo. */
        invoke(command: "korvo_open_notification_settings", args?: NoArgs): Promise<null>;
        /** Asks the update server whether a newer release exists. */
        invoke(command: "korvo_update_status", args?: NoArgs): Promise<UpdateStatus>;
        /** Downloads, verifies and installs the newer release, then restarts into it. */
        invoke(command: "korvo_install_update", args?: NoArgs): Promise<never>;
    }
}

interface Window {
    /** Present only inside the Korvo desktop app. */
    readonly __KORVO_MAC_APP__?: Korvo.Capabilities;
    /** Present only inside the Korvo desktop app. */
    readonly __KORVO_IPC__?: Korvo.Ipc;
}
