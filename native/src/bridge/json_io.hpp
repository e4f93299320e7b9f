/*
 * Finds one named argument of a call, passes it to a reader the caller supplies, and rewords each
 * failure through argument_error while keeping the reader's error kind.
 */
#pragma once

#include "bridge/arguments.hpp"
#include "json/strict_fields.hpp"
#include "json/write.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace oriel::bridge {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// Reads the page argument `key` of `command` with `read`, which returns
// Result<T> with the reason. Any failure becomes the bridge's argument error.
template <class Read>
auto read_argument(const Arguments& args, std::string_view command, std::string_view key, Read read)
    -> std::invoke_result_t<Read, const Arguments&> {
    // Repeats are counted because a lookup would quietly take the first; arguments that are no
    // object leave the count at 0 and so report a missing key.
    std::size_t given = 0;
    if (args.is_object()) {
        for (const auto& member : args.items()) given += member.key() == key ? 1 : 0;
    }
    if (given == 0) {
        return fail(ErrorKind::refused_input,
                    argument_error(command, key,
                                   "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    if (given > 1) return fail(ErrorKind::refused_input, argument_error(command, key, json::duplicate_field(key)));
    // Exactly one member matches by now, so find cannot return the end iterator.
    auto value = read(*args.find(key));
    if (!value) return fail(value.error().kind, argument_error(command, key, value.error().text));
    return value;
}

}  // namespace oriel::bridge
