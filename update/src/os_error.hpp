#pragma once
// The system's error text: "{description} (os error {number})".
#include <cstring>
#include <string>

namespace korvo::update {

inline std::string os_error_text(int number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(number) + ")";
}

}  // namespace korvo::update
