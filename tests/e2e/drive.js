// Drives the demo page from inside the page, as a user clicking its buttons would, and reports each
// outcome to the test's server. Injected by demo_e2e.py only; the demo page itself knows nothing of it.
(() => {
    const report = (step, data) =>
        fetch("/__e2e__/report", { method: "POST", body: JSON.stringify({ step, ...data }) });

    // Clicks a button and waits until its result element leaves the pending state.
    const click = (name) =>
        new Promise((resolve) => {
            const button = document.getElementById(`btn-${name}`);
            const result = document.getElementById(`result-${name}`);
            const observer = new MutationObserver(() => {
                if (result.dataset.state === "ok" || result.dataset.state === "error") {
                    observer.disconnect();
                    resolve({ state: result.dataset.state, value: result.dataset.value });
                }
            });
            observer.observe(result, { attributes: true, attributeFilter: ["data-state"] });
            button.click();
        });

    const run = async () => {
        const ipc = window.__KORVO_IPC__;
        await report("loaded", { capabilities: window.__KORVO_MAC_APP__ ?? null, bridge: !!ipc });
        if (!ipc) return;
        const status = await ipc.invoke("korvo_update_status");
        if (status.current_version !== "0.2.1") {
            await report("relaunched", { value: JSON.stringify(status), cookie: document.cookie });
            return;
        }
        // A login: it must outlive the update's relaunch.
        document.cookie = "e2e_session=kept; max-age=86400; secure; samesite=lax";
        for (const name of ["status", "request", "notify", "schedule", "clear", "update-status"]) {
            await report(`${name}:started`, {});
            await report(name, await click(name));
        }
        await report("screenshot", {});
        // The test takes its screenshot now and answers before the install starts.
        await fetch("/__e2e__/continue");
        await report("install:started", {});
        await report("install", await click("install"));
    };
    window.addEventListener("load", () => run().catch((error) => report("error", { value: String(error) })));
})();
