/*
 * Turns the JSON arguments of a flash command into typed requests, refusing the first thing that
 * does not fit with a reason. Each request type has a table pairing field names with reader
 * functions; read_record walks the JSON members, finds each one's row and lets its reader check
 * and store the value. Both tables come from request_fields and differ only in their first row,
 * the port or the list of ports. Rules about the port list as a whole run after the record has
 * been read.
 */
#include "flashing/request_reading.hpp"

#include "catalogue/flasher.hpp"
#include "json/strict_fields.hpp"
#include "platform/port_lock.hpp"
#include "text/shortest_float.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>

namespace oriel::flashing {

namespace {

using Arguments = nlohmann::ordered_json;

// How a value that did not fit is named in a reason.
std::string unexpected_value(const Arguments& value) {
    switch (value.type()) {
        case Arguments::value_t::null: return "null";
        case Arguments::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Arguments::value_t::number_integer:
        case Arguments::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Arguments::value_t::number_float:
            return "floating point `" + text::shortest_float(value.get<double>()) + "`";
        case Arguments::value_t::string:
            // The replace handler substitutes bytes that are not valid UTF-8; the default one
            // would throw while the reason is being built.
            return "string " + value.dump(-1, ' ', false, Arguments::error_handler_t::replace);
        case Arguments::value_t::array: return "sequence";
        default: return "map";
    }
}

std::string invalid_type(const Arguments& value, std::string_view expected) {
    return json::invalid_type(unexpected_value(value), expected);
}

using Reason = Result<void>;

// A port or folder name goes to the tool as a C string: a NUL would cut it
// short there while the events show all of it.
Reason read_name(const Arguments& value, std::string& into) {
    if (!value.is_string()) return fail(ErrorKind::refused_input, invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) {
        return fail(ErrorKind::refused_input,
                    json::invalid_value(unexpected_value(value), "a string without NUL characters"));
    }
    // Stored only after both checks, so a refused value leaves the target as it was.
    into = text;
    return {};
}

Reason read_bool(const Arguments& value, bool& into) {
    // Nothing is converted: 1 and "true" are refused like any other wrong type.
    if (!value.is_boolean()) return fail(ErrorKind::refused_input, invalid_type(value, "a boolean"));
    into = value.get<bool>();
    return {};
}

Reason read_optional_u32(const Arguments& value, std::optional<std::uint32_t>& into) {
    // An explicit null means the same as leaving the member out.
    if (value.is_null()) {
        into.reset();
        return {};
    }
    // Goes by how the number was written: 115200.0 is a floating point value and is refused,
    // although it is whole.
    if (!value.is_number_integer()) return fail(ErrorKind::refused_input, invalid_type(value, "u32"));
    // A parsed non-negative number is unsigned; one built in code may be signed.
    const bool fits =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
            : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    // The largest accepted value is 4294967295; both 4294967296 and -1 end here, as a wrong value
    // and not as a wrong type.
    if (!fits) return fail(ErrorKind::refused_input, json::invalid_value(unexpected_value(value), "u32"));
    // A signed value is known to be non-negative by now, so reading it as unsigned does not change
    // it.
    into = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    return {};
}

Reason read_ports(const Arguments& value, std::vector<std::string>& into) {
    if (!value.is_array()) return fail(ErrorKind::refused_input, invalid_type(value, "a sequence"));
    // Checked before any item is read, so an overlong list is refused for its length even if its
    // items are faulty too.
    if (value.size() > batch_port_limit) {
        return fail(ErrorKind::refused_input, "invalid length " + std::to_string(value.size()) + ", expected at most " +
                                                  std::to_string(batch_port_limit) + " ports");
    }
    // Gathered aside, so that a bad item leaves the request's list untouched.
    std::vector<std::string> ports;
    for (const auto& item : value) {
        std::string port;
        if (auto read = read_name(item, port); !read) return read;
        ports.push_back(std::move(port));
    }
    into = std::move(ports);
    return {};
}

// Two jobs on one port would refuse each other; an empty batch has nothing
// to answer. Ports are compared as their locks know them: spellings of one
// path, and two names of one device, are one port.
Reason check_ports(const std::vector<std::string>& ports) {
    if (ports.empty()) return fail(ErrorKind::refused_input, "invalid length 0, expected at least one port");
    std::set<std::string> seen;
    for (const auto& port : ports) {
        // The set holds lock names, while the reason quotes the port as the request spelled it.
        // For COM3, COM4, COM3 the third insert finds its name taken and the batch is refused.
        if (!seen.insert(platform::port_lock_name(port)).second) {
            return fail(ErrorKind::refused_input,
                        "duplicate port " + Arguments(port).dump(-1, ' ', false, Arguments::error_handler_t::replace));
        }
    }
    return {};
}

// A null is refused here, unlike for custom_baud: to get the default flasher the member has to be
// left out.
Reason read_flasher(const Arguments& value, catalogue::Flasher& into) {
    if (!value.is_string()) return fail(ErrorKind::refused_input, invalid_type(value, "a string"));
    const auto flasher = catalogue::flasher_named(value.get_ref<const std::string&>());
    if (!flasher) {
        return fail(ErrorKind::refused_input,
                    json::invalid_value(unexpected_value(value), catalogue::flasher_choices("`", " or ")));
    }
    into = *flasher;
    return {};
}

Reason read_optional_name(const Arguments& value, std::optional<std::string>& into) {
    if (value.is_null()) {
        into.reset();
        return {};
    }
    std::string name;
    if (auto read = read_name(value, name); !read) return read;
    into = std::move(name);
    return {};
}

// One row of a request's table. The reader is a plain function pointer, to which lambdas without
// captures convert, so whole tables can be constexpr.
template <class Request>
struct RequestField {
    // A false after the name, as for custom_baud, marks a field that may be missing.
    json::Field field;
    Reason (*read)(const Arguments&, Request&);
};

// A request's fields: where the job goes (`place`: its port, or a batch's
// ports), then the options every request shares.
template <class Request>
constexpr std::array<RequestField<Request>, 7> request_fields(RequestField<Request> place) {
    using Field = RequestField<Request>;
    // One row for the place and six for the options, matching the array's size. An optional field
    // that is absent never has its reader called and keeps the default from JobOptions.
    return {
        place,
        Field{{"firmware_path"}, [](const Arguments& v, Request& r) { return read_name(v, r.options.firmware_path); }},
        Field{{"include_littlefs"},
              [](const Arguments& v, Request& r) { return read_bool(v, r.options.include_littlefs); }},
        Field{{"custom_baud", false},
              [](const Arguments& v, Request& r) { return read_optional_u32(v, r.options.custom_baud); }},
        Field{{"flasher", false}, [](const Arguments& v, Request& r) { return read_flasher(v, r.options.flasher); }},
        Field{{"stub", false}, [](const Arguments& v, Request& r) { return read_bool(v, r.options.stub); }},
        Field{{"values_csv", false},
              [](const Arguments& v, Request& r) { return read_optional_name(v, r.options.values_csv); }},
    };
}

// A new option belongs in request_fields, where both tables get it; only what differs between the
// requests is given here.
constexpr auto flash_fields =
    request_fields<FlashRequest>({{"port"}, [](const Arguments& v, FlashRequest& r) { return read_name(v, r.port); }});
constexpr auto batch_fields = request_fields<BatchRequest>(
    {{"ports"}, [](const Arguments& v, BatchRequest& r) { return read_ports(v, r.ports); }});

// Like a streaming reader: members in the order written, a missing one only
// once all have been read.
template <class Request, std::size_t N>
Result<Request> read_record(const Arguments& value, const std::array<RequestField<Request>, N>& fields,
                            std::string_view type_name) {
    if (!value.is_object()) return fail(ErrorKind::refused_input, invalid_type(value, type_name));
    Request request;
    json::SeenFields<N> seen(fields);
    for (const auto& [key, member] : value.items()) {
        // The index is the row's position in the table, so it serves both to mark the field as
        // seen and to pick its reader.
        const auto index = seen.find(key);
        if (!index) continue;
        // Marked before its value is read, so a repeated member is refused as a duplicate whatever
        // it holds.
        if (!seen.mark(*index)) return fail(ErrorKind::refused_input, json::duplicate_field(key));
        if (auto read = fields[*index].read(member, request); !read) return fail(std::move(read.error()));
    }
    // A request with the port 5 and no firmware_path is therefore refused for the port's type, not
    // for the missing field.
    if (const auto missing = seen.first_missing()) return fail(ErrorKind::refused_input, json::missing_field(*missing));
    return request;
}

}  // namespace

Result<FlashRequest> read_flash_request(const Arguments& value) {
    return read_record(value, flash_fields, "struct FlashRequest");
}

// Reports no fault: arguments that are not an object, a missing member and one of another type all
// give nothing.
std::optional<std::string> values_csv_beside(const Arguments& args) {
    if (!args.is_object()) return std::nullopt;
    const auto found = args.find("values_csv");
    if (found == args.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

Result<BatchRequest> read_batch_request(const Arguments& value) {
    auto request = read_record(value, batch_fields, "struct BatchRequest");
    if (!request) return request;
    // Runs last, so a batch that repeats a port and also lacks firmware_path is told about the
    // missing field first.
    if (auto checked = check_ports(request->ports); !checked) return fail(std::move(checked.error()));
    return request;
}

}  // namespace oriel::flashing
