// Image decoding with GdkPixbuf; the decoded pixbuf stays the image's pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "components/component_backend.hpp"

namespace shell::detail {

// Takes over one reference to the pixbuf without adding its own, and drops it at the end. Copying
// is forbidden because two owners would release the same reference twice.
struct NativeImage {
    explicit NativeImage(GdkPixbuf* pixbuf) : pixbuf(pixbuf) {}
    ~NativeImage() { g_object_unref(pixbuf); }
    NativeImage(const NativeImage&) = delete;
    NativeImage& operator=(const NativeImage&) = delete;
    GdkPixbuf* pixbuf;
};

common::result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    // The loader must be closed before it is released, even after a failed write. That write has
    // already filled the error, which a second one must not overwrite, hence the null.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The pixbuf belongs to the loader, so it needs its own reference before the loader goes.
    if (pixbuf) g_object_ref(pixbuf);
    std::string message = error ? error->message : "the bytes are not an image";
    if (error) g_error_free(error);
    g_object_unref(loader);
    if (!pixbuf) return common::fail("could not read the image: " + message);
    auto image = std::make_shared<NativeImage>(pixbuf);
    return DecodedImage{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), std::move(image)};
}

}  // namespace shell::detail
