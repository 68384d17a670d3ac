// One update as the application does it: download into the working area, verify, install. Run by
// korvo_update_bench in a process of its own so that its peak memory can be read.
//   korvo_update_bench_run URL SIGNATURE_FILE PUBKEY_FILE CA_FILE INSTALL_LOCATION TEMP_DIR
// TEMP_DIR is unused: the working area lies beside INSTALL_LOCATION.
#include <cstdio>

#include "common/base64.hpp"
#include "support.hpp"
#include "update/download.hpp"
#include "update/install.hpp"
#include "update/work_area.hpp"

int main(int argc, char** argv) {
    using namespace korvo::update;
    if (argc != 7) return 2;
    Updater updater;
    updater.pubkey = common::base64_encode(testing::read_file(argv[3]));
    updater.http = default_http_options();
    updater.http.extra_ca_file = argv[4];
    updater.install_location = argv[5];
    AvailableUpdate update;
    update.version = "0.3.0";
    update.download_url = argv[1];
    update.signature = common::base64_encode(testing::read_file(argv[2]));

    auto area = open_work_area(updater.install_location);
    if (!area) {
        std::fprintf(stderr, "%s\n", area.error().text.c_str());
        return 1;
    }
    auto downloaded = testing::run_task(download_update(updater, update, area->archive()));
    if (!downloaded) {
        std::fprintf(stderr, "%s\n", downloaded.error().text.c_str());
        return 1;
    }
    auto installed = testing::run_task(install_update(*area, update.version, InstallOptions{}));
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().text.c_str());
        return 1;
    }
    return 0;
}
