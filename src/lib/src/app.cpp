#include "korvo/app.hpp"

#include <cstdio>
#include <cstdlib>

namespace korvo {

// The window shell is being brought up; until it lands a normal start says so and ends.
void start_application(config::BuiltIn) {
    std::fputs("korvo: the window shell is not part of this build yet\n", stderr);
    std::exit(1);
}

}  // namespace korvo
