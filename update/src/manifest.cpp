/*
 * Turns an already parsed JSON response into a ReleaseManifest and picks from it the address and
 * signature for the running platform. decode_manifest accepts two shapes: a `platforms` map, or a
 * single top-level `url` and `signature`, which are read only when the map is absent or null. The
 * first failure ends the decoding and is handed back as a result. A response with neither shape is
 * refused there, so choose_platform only has to search what was decoded.
 */
#include "update/manifest.hpp"

#include "common/json_wording.hpp"
#include "url_text.hpp"

namespace korvo::update {
namespace {

using common::fail;
using common::invalid_type;
using nlohmann::json;

// The pointer leads into `object` and lasts only as long as that value does. A member that is
// present but holds JSON null gives a non-null pointer, so callers that accept null test for it
// themselves.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A required string member.
common::result<std::string> required_string(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value) return fail(common::missing_field(key));
    if (!value->is_string()) return fail(invalid_type(*value, "a string"));
    return value->get<std::string>();
}

// An optional member that may also be null.
template <class Decode>
auto optional_member(const json& object, const char* key, Decode decode)
    -> common::result<std::optional<typename decltype(decode(std::declval<const json&>()))::value_type>> {
    using T = typename decltype(decode(std::declval<const json&>()))::value_type;
    const json* value = member(object, key);
    if (!value || value->is_null()) return std::optional<T>{};
    auto decoded = decode(*value);
    // A value that is present but of the wrong kind is an error; it is not treated as if it were
    // absent.
    if (!decoded) return fail(decoded.error());
    return std::optional<T>{std::move(*decoded)};
}

common::result<std::string> decode_url(const json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return parse_absolute_url(value.get<std::string>());
}

common::result<PlatformEntry> decode_platform_entry(const json& value) {
    if (!value.is_object()) return fail(invalid_type(value, "a platform entry object"));
    // Inside a platform entry both members are required, and a null `url` or `signature` fails as
    // a wrong type, not as a missing field.
    const json* url = member(value, "url");
    if (!url) return fail(common::missing_field("url"));
    auto parsed = decode_url(*url);
    if (!parsed) return fail(parsed.error());
    auto signature = required_string(value, "signature");
    if (!signature) return fail(signature.error());
    return PlatformEntry{std::move(*parsed), std::move(*signature)};
}

common::result<common::SemVer> decode_version(const json& manifest) {
    const json* value = member(manifest, "version");
    // `name` is read only when `version` is absent. A `version` that is null or a number fails
    // below and does not fall back.
    if (!value) value = member(manifest, "name");
    if (!value) return fail(common::missing_field("version"));
    if (!value->is_string()) return fail(invalid_type(*value, "a string"));
    // A view into the manifest's own string, without a copy. Every leading "v" is dropped, so
    // "v1.2.0" and "vv1.2.0" both reach the parser as "1.2.0", and "v" alone reaches it as empty
    // text.
    std::string_view text = value->get_ref<const std::string&>();
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return common::parse_semver(text);
}

}  // namespace

common::result<ReleaseManifest> decode_manifest(const json& value) {
    if (!value.is_object()) return fail(invalid_type(value, "a release manifest object"));
    ReleaseManifest manifest;
    // The whole response is kept, including members that are not decoded below.
    manifest.raw = value;

    auto version = decode_version(value);
    if (!version) return fail(version.error());
    manifest.version = std::move(*version);

    auto notes = optional_member(value, "notes", [](const json& v) -> common::result<std::string> {
        if (!v.is_string()) return fail(invalid_type(v, "a string"));
        return v.get<std::string>();
    });
    if (!notes) return fail(notes.error());
    manifest.notes = std::move(*notes);

    auto pub_date = optional_member(value, "pub_date", [](const json& v) -> common::result<DateTime> {
        if (!v.is_string()) return fail(invalid_type(v, "a string"));
        auto parsed = parse_rfc3339(v.get_ref<const std::string&>());
        // The field's name is added here because the date parser's messages, such as "trailing
        // input", do not say which field they concern.
        if (!parsed) return fail("invalid value for `pub_date`: " + parsed.error().text);
        return parsed;
    });
    if (!pub_date) return fail(pub_date.error());
    manifest.pub_date = *pub_date;

    using Platforms = std::map<std::string, PlatformEntry>;
    auto platforms = optional_member(value, "platforms", [](const json& v) -> common::result<Platforms> {
        if (!v.is_object()) return fail(invalid_type(v, "a map of platform entries"));
        Platforms entries;
        for (const auto& [key, entry] : v.items()) {
            // One malformed entry fails the whole manifest, even when it belongs to a platform
            // other than the running one.
            auto decoded = decode_platform_entry(entry);
            if (!decoded) return fail(decoded.error());
            entries.emplace(key, std::move(*decoded));
        }
        return entries;
    });
    if (!platforms) return fail(platforms.error());
    manifest.platforms = std::move(*platforms);

    // An empty map still counts as present: for `"platforms": {}` the top-level `url` is ignored,
    // and choose_platform later finds no entry.
    if (!manifest.platforms) {
        const json* url = member(value, "url");
        if (!url || url->is_null()) return fail("the `url` field was not set on the updater response");
        auto parsed = decode_url(*url);
        if (!parsed) return fail(parsed.error());
        manifest.url = std::move(*parsed);
        const json* signature = member(value, "signature");
        // Null counts as missing here, unlike in a platform entry, and gets the same message as an
        // absent member.
        if (!signature || signature->is_null()) {
            return fail("the `signature` field was not set on the updater response");
        }
        if (!signature->is_string()) return fail(invalid_type(*signature, "a string"));
        manifest.signature = signature->get<std::string>();
    }
    return manifest;
}

namespace {

std::string bracketed_keys() {
    std::string out = "[";
    for (std::size_t i = 0; i < platform_keys().size(); ++i) {
        if (i) out += ", ";
        out += '"' + platform_keys()[i] + '"';
    }
    return out + "]";
}

}  // namespace

// Tries the keys in the order platform_keys() lists them, so an earlier key wins when the map
// holds several. Without a map the keys do not matter: the first pass of the loop returns the
// single top-level pair.
common::result<PlatformEntry> choose_platform(const ReleaseManifest& manifest) {
    for (const auto& key : platform_keys()) {
        if (manifest.platforms) {
            if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
        } else if (manifest.url && manifest.signature) {
            return PlatformEntry{*manifest.url, *manifest.signature};
        }
    }
    return common::fail("None of the fallback platforms `" + bracketed_keys() +
                        "` were found in the response `platforms` object");
}

}  // namespace korvo::update
