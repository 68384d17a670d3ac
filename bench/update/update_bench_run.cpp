// One update as the application does it: download (into memory), verify, install. Run by
// korvo_update_bench in a process of its own so that its peak memory can be read.
//   korvo_update_bench_run URL SIGNATURE_FILE PUBKEY_FILE CA_FILE INSTALL_LOCATION TEMP_DIR
#include <cstdio>

#include "common/base64.hpp"
#include "support.hpp"
#include "update/download.hpp"
#include "update/install.hpp"

int main(int argc, char** argv) {
    using namespace korvo::update;
    if (argc != 7) return 2;
    Updater updater;
    updater.pubkey = common::base64_encode(testing::read_file(argv[3]));
    updater.http = default_http_options();
    updater.http.extra_ca_file = argv[4];
    updater.install_location = argv[5];
    AvailableUpdate update;
    update.download_url = argv[1];
    update.signature = common::base64_encode(testing::read_file(argv[2]));

    auto archive = testing::run_task(download_update(updater, update));
    if (!archive) {
        std::fprintf(stderr, "%s\n", archive.error().text.c_str());
        return 1;
    }
    InstallOptions options;
    options.temp_dir = argv[6];
    auto installed = testing::run_task(install_update(*archive, updater.install_location, std::move(options)));
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().text.c_str());
        return 1;
    }
    return 0;
}
