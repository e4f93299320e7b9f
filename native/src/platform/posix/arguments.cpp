/*
 * Copies the argc arguments byte for byte, program name included.
 */
#include "platform/arguments.hpp"

namespace oriel::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace oriel::platform
