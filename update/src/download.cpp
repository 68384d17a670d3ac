#include "update/download.hpp"

#include "update/minisign.hpp"

namespace korvo::update {

std::string archive_too_large(std::string_view url) {
    return "The release archive at " + std::string(url) + " is larger than 2 GiB";
}

asio::awaitable<common::outcome<std::vector<std::uint8_t>>> download_update(const Updater& updater,
                                                                            const AvailableUpdate& update,
                                                                            ChunkObserver on_chunk,
                                                                            FinishObserver on_finish) {
    HttpRequest request{.url = update.download_url,
                        .accept = "application/octet-stream",
                        .on_chunk = on_chunk,
                        .max_body = max_archive_size};
    using Kind = common::Error::Kind;
    auto response = co_await http_get(std::move(request), updater.http);
    if (!response) {
        if (response.error().stage == HttpFailure::Stage::too_large) {
            co_return common::fail(Kind::invalid, archive_too_large(update.download_url));
        }
        co_return common::fail(Kind::network, response.error().text, response.error().cause);
    }
    if (response->status < 200 || response->status > 299) {
        std::string status = std::to_string(response->status);
        if (auto reason = reason_phrase(response->status); !reason.empty()) status += " " + std::string(reason);
        co_return common::fail(Kind::network, "`Download request failed with status: " + status + "`");
    }
    if (on_finish) on_finish();
    if (auto verified = verify_minisign(response->body, update.signature, updater.pubkey); !verified) {
        co_return common::fail(Kind::verification, verified.error());
    }
    co_return std::move(response->body);
}

}  // namespace korvo::update
