#include "shell/bridge_messages.hpp"

namespace oriel::shell {

namespace {
// Command results are our own JSON, but a string from a failing tool may hold
// invalid UTF-8; it is replaced rather than losing the whole answer.
std::string dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::optional<PageCall> parse_page_call(std::string_view text) {
    auto parsed = bridge::parse_arguments(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto& message = *parsed;
    auto id = message.find("id");
    auto cmd = message.find("cmd");
    if (id == message.end() || !(id->is_string() || id->is_number())) return std::nullopt;
    if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
    auto args = message.find("args");
    return PageCall{std::move(*id), cmd->get<std::string>(),
                    args == message.end() ? bridge::Arguments::object() : std::move(*args)};
}

std::string answer_item(const bridge::Arguments& id, const bridge::Answer& answer) {
    return dump({{"a", id}, {"ok", answer.ok}, {"v", answer.text}});
}

std::string event_item(std::string_view event, std::string_view payload_json) {
    return dump({{"e", event}, {"p", payload_json}});
}

std::string delivery_script(std::span<const std::string> items) {
    std::string script = "window.__bridge__&&window.__bridge__.__deliver([";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) script += ',';
        script += items[i];
    }
    script += "]);";
    return script;
}

}  // namespace oriel::shell
