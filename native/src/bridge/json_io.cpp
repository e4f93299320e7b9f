/*
 * Formats an argument error with the key named before the command, the reverse of its parameter
 * order.
 */
#include "bridge/json_io.hpp"

namespace oriel::bridge {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace oriel::bridge
