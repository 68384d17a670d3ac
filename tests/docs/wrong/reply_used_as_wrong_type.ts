// expect: error TS2339: Property 'version' does not exist on type 'UpdateStatus'.
// The update status reply has current_version and available_version.
async function show(bridge: Korvo.Ipc): Promise<string> {
    const status = await bridge.invoke("korvo_update_status");
    return status.version;
}
void show;
export {}; // a module of its own, so that the cases do not share names
