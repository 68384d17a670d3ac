#include "korvo/run.hpp"

int main() {
    korvo::run();
    return 0;
}
