#pragma once
// A failure that keeps its cause. `text` is the exact text a page or a user is given; `cause` is what
// went wrong underneath (a library's message, a child's exit status), which the text leaves out and
// which belongs in the log where the failure ends up. Use it where such a cause exists; a plain
// failure text (common::result) stays enough everywhere else.
#include <string>
#include <utility>

#include "common/expected.hpp"

namespace common {

struct Error {
    enum class Kind {
        invalid,       // the input, the settings or what a server sent cannot be used
        network,       // an exchange with a server did not complete
        verification,  // a signature or a check of downloaded content failed
        permission,    // the rights needed were not had or were refused
        file_system,   // the file system refused an operation
        state,         // not possible now: nothing to do, or already being done
    };
    Kind kind = Kind::invalid;
    std::string text;
    std::string cause{};  // empty when the text says it all
};

template <class T>
using outcome = expected<T, Error>;

inline unexpected<Error> fail(Error::Kind kind, std::string text, std::string cause = {}) {
    return unexpected<Error>(Error{kind, std::move(text), std::move(cause)});
}

// "text" or "text (cause)": the form a failure takes in the log.
inline std::string describe(const Error& error) {
    return error.cause.empty() ? error.text : error.text + " (" + error.cause + ")";
}

}  // namespace common
