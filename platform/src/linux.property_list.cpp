// Property lists through libplist, which reads both the XML and the binary form.
#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/property_list.hpp"

namespace platform {
namespace {

// Parses a property list and copies the string entries of its top-level dictionary into a
// PropertyStrings. Pointers that the caller has to release go straight into a unique_ptr with the
// matching deleter, so early returns and skipped entries free them as well.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
// The library hands out keys, values and iterators allocated with malloc.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

}  // namespace

std::optional<PropertyStrings> property_list_strings(std::string_view bytes) {
    // The parser takes a 32-bit length, so input above 4294967295 bytes is refused instead of
    // being cut short by the cast.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    const std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter> root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    PropertyStrings strings;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    const std::unique_ptr<void, FreeDeleter> owned_iterator(iterator);
    while (iterator) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        const std::unique_ptr<char, FreeDeleter> owned_key(key);
        // A null key or value marks the end. The value still belongs to the tree under root, so it
        // is not freed here.
        if (!key || !value) break;
        if (plist_get_node_type(value) != PLIST_STRING) continue;
        char* text = nullptr;
        plist_get_string_val(value, &text);
        const std::unique_ptr<char, FreeDeleter> owned_text(text);
        if (text) strings.emplace(key, text);
    }
    return strings;
}

}  // namespace platform
