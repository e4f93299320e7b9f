#include "catalogue/per_board.hpp"

#include "json/strict_fields.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace oriel::catalogue {

namespace {

using json = nlohmann::ordered_json;

std::string shown(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::string: return "string " + value.dump();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case json::value_t::array: return "sequence";
        default: return "map";
    }
}

// Walks the parsed object; the first fault is kept with the path it was found at.
class Reader {
public:
    Result<PerBoard> read(const json& root) {
        PerBoard board;
        if (!object(root, "per_board", "struct PerBoard")) return failure();
        if (!text(root, "per_board", "partition", board.partition) ||
            !text(root, "per_board", "namespace", board.namespace_name)) {
            return failure();
        }
        const auto values = root.find("values");
        if (values == root.end()) return refuse("per_board", oriel::json::missing_field("values"));
        if (!values->is_array())
            return refuse("per_board.values", oriel::json::invalid_type(shown(*values), "a sequence"));
        for (std::size_t i = 0; i < values->size(); ++i) {
            const std::string where = "per_board.values[" + std::to_string(i) + "]";
            const json& entry = (*values)[i];
            PerBoardValue value;
            if (!object(entry, where, "struct PerBoardValue") || !text(entry, where, "key", value.key) ||
                !text(entry, where, "type", value.type) || !text(entry, where, "from", value.from) ||
                !optional_text(entry, where, "format", value.format) ||
                !optional_text(entry, where, "column", value.column) ||
                !optional_text(entry, where, "encoding", value.encoding) || !fixed_value(entry, where, value.value)) {
                return failure();
            }
            board.values.push_back(std::move(value));
        }
        return board;
    }

private:
    bool object(const json& value, const std::string& where, std::string_view expected) {
        if (value.is_object()) return true;
        return note(where, oriel::json::invalid_type(shown(value), expected));
    }

    bool text(const json& object, const std::string& where, const char* name, std::string& out) {
        const auto found = object.find(name);
        if (found == object.end()) return note(where, oriel::json::missing_field(name));
        if (!found->is_string()) return note(where + "." + name, oriel::json::invalid_type(shown(*found), "a string"));
        out = found->get<std::string>();
        return true;
    }

    bool optional_text(const json& object, const std::string& where, const char* name,
                       std::optional<std::string>& out) {
        if (!object.contains(name)) return true;
        std::string value;
        if (!text(object, where, name, value)) return false;
        out = std::move(value);
        return true;
    }

    bool fixed_value(const json& object, const std::string& where, std::optional<std::string>& out) {
        const auto found = object.find("value");
        if (found == object.end()) return true;
        if (found->is_number_integer()) {
            out = found->dump();
            return true;
        }
        return optional_text(object, where, "value", out);
    }

    bool note(const std::string& where, std::string why) {
        error_ = where + ": " + std::move(why);
        return false;
    }
    std::unexpected<Error> refuse(const std::string& where, std::string why) {
        note(where, std::move(why));
        return failure();
    }
    std::unexpected<Error> failure() const { return fail(ErrorKind::refused_input, error_); }

    std::string error_;
};

}  // namespace

std::optional<nvs::Encoding> item_encoding(const PerBoardValue& value) {
    if (value.type == "blob") {
        if (!value.encoding) return nvs::Encoding::binary;
        if (*value.encoding == "hex2bin") return nvs::Encoding::hex2bin;
        if (*value.encoding == "base64") return nvs::Encoding::base64;
        if (*value.encoding == "binary") return nvs::Encoding::binary;
        return std::nullopt;
    }
    const auto encoding = nvs::encoding_named(value.type);
    if (encoding && (nvs::is_integer(*encoding) || *encoding == nvs::Encoding::string)) return encoding;
    return std::nullopt;
}

Result<PerBoard> parse_per_board(std::string_view text) {
    // The DOM keeps one of two equal keys; the parser's callback sees both.
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    const auto watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end) keys.pop_back();
        if (event == json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second &&
            duplicate.empty()) {
            duplicate = parsed.get<std::string>();
        }
        return true;
    };
    const json root = json::parse(text, watch, false);
    if (root.is_discarded()) return fail(ErrorKind::refused_input, "per_board: not valid JSON");
    if (!duplicate.empty())
        return fail(ErrorKind::refused_input, "per_board: " + oriel::json::duplicate_field(duplicate));
    return Reader().read(root);
}

}  // namespace oriel::catalogue
