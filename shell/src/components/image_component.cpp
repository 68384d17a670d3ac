// "image": decoding image bytes into a resource the page refers to by id.
#include "component_backend.hpp"
#include "core_components_internal.hpp"

namespace shell::detail {
namespace {

struct ImageResource final : Resource {
    explicit ImageResource(DecodedImage image) : image(std::move(image)) {}
    DecodedImage image;
};

}  // namespace

Component image_component(BridgeRouter& bridge) {
    Component c{"image", {}};
    // The image file's bytes come as the call's bytes payload (an ArrayBuffer or typed array).
    c.commands["from_bytes"] = [&bridge](Invocation& call, Reply& reply) {
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
        if (!bytes) return reply.reject(invalid_args("bytes", call, "expected the image file as a bytes payload"));
        auto image = decode_image(*bytes);
        if (!image) return reply.reject(image.error());
        reply.resolve(bridge.add_resource(call.origin, std::make_shared<ImageResource>(std::move(*image))));
    };
    c.commands["size"] = [&bridge](Invocation& call, Reply& reply) {
        auto rid = required_arg<std::uint64_t>(call, "rid");
        if (!rid) return reply.reject(rid.error());
        auto image = std::dynamic_pointer_cast<ImageResource>(bridge.resource(call.origin, *rid));
        if (!image) return reply.reject("image " + std::to_string(*rid) + " not found");
        reply.resolve({{"width", image->image.width}, {"height", image->image.height}});
    };
    return c;
}

}  // namespace shell::detail
