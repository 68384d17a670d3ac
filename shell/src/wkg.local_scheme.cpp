// The shell's own scheme: serves the asset table, decompressing Brotli-stored assets on the way.
#include <brotli/decode.h>

#include "gtk.internal.hpp"

namespace shell::detail {
namespace {

common::result<std::string> decode(const Asset& asset) {
    if (asset.encoding == AssetEncoding::identity) return std::string(asset.stored.begin(), asset.stored.end());
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return common::fail("out of memory");
    std::string plain;
    size_t available_in = asset.stored.size();
    const uint8_t* next_in = asset.stored.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[16384];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        plain.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return common::fail("the stored asset is not valid Brotli data");
    return plain;
}

void respond(WebKitURISchemeRequest* request, int status, std::string body, const std::string& mime_type) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppState*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto asset = app->context.assets.find(path);
    // A failure page is a template that only the shell fills in; served bare it would show its
    // placeholders and a "Try again" to nowhere.
    if (asset == app->context.assets.end() || app->failure_pages.contains(path)) {
        respond(request, 404, "not found: " + path, "text/plain");
        return;
    }
    auto body = decode(asset->second);
    if (!body) {
        respond(request, 500, body.error().text, "text/plain");
        return;
    }
    respond(request, 200, std::move(*body), asset->second.mime_type);
}

}  // namespace

common::result<std::string> decode_asset(const Asset& asset) { return decode(asset); }

void register_local_scheme(AppState& app) {
    const std::string scheme(local_scheme);
    webkit_web_context_register_uri_scheme(app.web_context, scheme.c_str(), serve, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Only documents of this scheme may show, frame or fetch its addresses: a remote page can
    // neither load the shell's own pages (and so make one call for it) nor read its assets.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace shell::detail
