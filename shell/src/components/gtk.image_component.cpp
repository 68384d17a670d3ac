// "image": decoding image bytes into a resource the page refers to by id.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core_components_internal.hpp"

namespace shell::detail {
namespace {

// Takes over one reference to the pixbuf and drops it in the destructor. The pointer must not be
// null; from_bytes builds a resource only after decode has succeeded.
struct ImageResource final : Resource {
    explicit ImageResource(GdkPixbuf* pixbuf) : pixbuf(pixbuf) {}
    ~ImageResource() override { g_object_unref(pixbuf); }
    GdkPixbuf* pixbuf;
};

// On success the caller owns one reference to the returned pixbuf.
common::result<GdkPixbuf*> decode(const std::vector<std::uint8_t>& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    // Closing tells the loader that no more bytes follow, which is when a truncated image is
    // reported. After a failed write, error is already set, and GLib does not allow a second error
    // to be stored over it, hence the null.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it hands out, so a reference is taken before the loader is
    // released below.
    if (pixbuf) g_object_ref(pixbuf);
    // The text is copied before the error is freed. The fallback covers a loader that reports no
    // error yet has no pixbuf.
    std::string message = error ? error->message : "the bytes are not an image";
    if (error) g_error_free(error);
    g_object_unref(loader);
    if (!pixbuf) return common::fail("could not read the image: " + message);
    return pixbuf;
}

}  // namespace

Component image_component(BridgeRouter& bridge) {
    Component c{"image", {}};
    // The image file's bytes come as the call's bytes payload (an ArrayBuffer or typed array).
    c.commands["from_bytes"] = [&bridge](Invocation& call, Reply& reply) {
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
        if (!bytes) return reply.reject(invalid_args("bytes", call, "expected the image file as a bytes payload"));
        auto pixbuf = decode(*bytes);
        if (!pixbuf) return reply.reject(pixbuf.error());
        reply.resolve(bridge.add_resource(call.origin, std::make_shared<ImageResource>(*pixbuf)));
    };
    c.commands["size"] = [&bridge](Invocation& call, Reply& reply) {
        auto rid = required_arg<std::uint64_t>(call, "rid");
        if (!rid) return reply.reject(rid.error());
        // An id that belongs to another kind of resource makes the cast null and is rejected just
        // like an unknown id.
        auto image = std::dynamic_pointer_cast<ImageResource>(bridge.resource(call.origin, *rid));
        if (!image) return reply.reject("image " + std::to_string(*rid) + " not found");
        reply.resolve(
            {{"width", gdk_pixbuf_get_width(image->pixbuf)}, {"height", gdk_pixbuf_get_height(image->pixbuf)}});
    };
    return c;
}

}  // namespace shell::detail
