/*
 * Flattens an error and its chain of causes into one line, each cause nested in the one before: "a
 * (b (c))".
 */
#include "common/error.hpp"

#include <cstddef>

namespace common {

std::string describe(const Error& error) {
    std::string out = error.text;
    std::size_t open = 0;
    for (const Error* cause = error.cause.get(); cause != nullptr; cause = cause->cause.get()) {
        out.append(" (").append(cause->text);
        ++open;
    }
    out.append(open, ')');
    return out;
}

}  // namespace common
