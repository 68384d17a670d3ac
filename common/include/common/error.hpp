#pragma once
// A failure as a value. `text` is the exact text a page or a user is given; `cause` is the failure
// underneath it (a library's message, an errno's text, a child's exit status, a lower layer's own
// failure), which the text leaves out and which belongs in the log where the failure ends up.
#include <memory>
#include <string>
#include <utility>

namespace common {

struct Error {
    std::string text;
    // Shared and immutable, so that an Error moves and copies as one string and one pointer however
    // long its chain is. Null when the text says it all.
    std::shared_ptr<const Error> cause{};

    Error() = default;
    explicit Error(std::string text) : text(std::move(text)) {}
    Error(std::string text, Error cause)
        : text(std::move(text)), cause(std::make_shared<const Error>(std::move(cause))) {}
};

// "text", "text (cause)", "text (cause (cause ...))": the one form a failure takes in the log.
std::string describe(const Error& error);

}  // namespace common
