/*
 * Asks the updater's endpoints in order for a release manifest and turns the first one that
 * decodes into an offer, or into an empty result when there is nothing newer. Some failures move
 * on to the next endpoint, others end the whole check. Once a manifest is found, its entry for
 * this platform is chosen and its version compared with the running one.
 */
#include "update/check.hpp"

#include "update/server_json.hpp"
#include "url_text.hpp"

namespace korvo::update {

std::string manifest_too_large(std::string_view url) {
    std::string text = "The release manifest at ";
    text.append(address_for_display(url)).append(" is larger than 1 MiB");
    return text;
}

asio::awaitable<common::result<std::optional<AvailableUpdate>>> check_for_update(const Updater& updater) {
    using Outcome = common::result<std::optional<AvailableUpdate>>;
    // Holds the latest failure that let the loop go on; it is reported only when no later endpoint
    // gives a manifest. If the first endpoint cannot be reached and the second answers 404, the
    // caller sees the first one's error.
    std::optional<common::Error> remembered;
    std::optional<ReleaseManifest> manifest;

    for (const auto& endpoint : updater.endpoints) {
        auto url = parse_url_text(substitute_placeholders(endpoint, updater.current_version));
        if (!url) co_return common::fail(url.error());

        // A named request: temporaries inside a co_await expression are not safe with every compiler.
        HttpRequest request{.url = url->href(), .accept = "application/json", .max_body = max_manifest_size};
        auto response = co_await http_get(std::move(request), updater.http);
        if (!response) {
            const HttpFailure& failure = response.error();
            // A success answer whose body cannot be read ends the check like one that is not JSON.
            if (failure.stage == HttpFailure::Stage::too_large) {
                co_return common::fail(manifest_too_large(url->href()));
            }
            if (failure.stage == HttpFailure::Stage::body) {
                common::Error undecodable = failure.error;
                undecodable.text = http_failure("error decoding response body", url->href());
                co_return common::fail(std::move(undecodable));
            }
            remembered = failure.error;
            continue;
        }
        // Such a status leaves `remembered` as it is, so when every endpoint answers 404 the
        // general text after the loop is used.
        if (response->status < 200 || response->status > 299) continue;
        // 204 means the server has no update to offer: a successful, empty result that also ends
        // the search.
        if (response->status == 204) co_return Outcome(std::optional<AvailableUpdate>{});

        auto value = parse_server_json(response->body);
        if (!value) co_return common::fail(http_failure("error decoding response body", url->href()));

        auto decoded = decode_manifest(*value);
        if (!decoded) {
            remembered = std::move(decoded).error();
            continue;
        }
        // Errors of earlier endpoints no longer count; left in place, one would be returned after
        // the loop despite the manifest.
        remembered.reset();
        manifest = std::move(*decoded);
        break;
    }
    if (remembered) co_return common::unexpected(std::move(*remembered));
    if (!manifest) co_return common::fail("Could not fetch a valid release JSON from the remote");

    const bool newer = manifest->version > updater.current_version;
    // Chosen before `newer` is looked at, so a manifest without a usable entry for this platform
    // is an error even when its version is not newer.
    auto entry = choose_platform(*manifest);
    if (!entry) co_return common::fail(entry.error());
    if (!newer) co_return Outcome(std::optional<AvailableUpdate>{});

    AvailableUpdate update;
    update.version = common::to_string(manifest->version);
    update.current_version = common::to_string(updater.current_version);
    update.notes = manifest->notes;
    update.date = manifest->pub_date;
    update.target = update_target;
    update.download_url = std::move(entry->url);
    update.signature = std::move(entry->signature);
    update.raw_manifest = std::move(manifest->raw);
    co_return Outcome(std::optional<AvailableUpdate>{std::move(update)});
}

}  // namespace korvo::update
