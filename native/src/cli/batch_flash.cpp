/*
 * Runs one batch of flash jobs for the command line. The ports come from the options or from a
 * fresh listing, the batch goes through the session as one call that is waited for, and its events
 * go to the JSON output or the table. The final answer then decides the exit status.
 */
#include "cli/batch_flash.hpp"

#include "cli/batch_table.hpp"
#include "cli/json_lines.hpp"
#include "text/control_escape.hpp"

#include <cstdio>
#include <memory>

namespace oriel::cli {

Result<std::vector<std::string>> port_names(Session& session) {
    const auto answer = session.call_and_wait("list_serial_ports", nlohmann::ordered_json::object());
    if (!answer.ok) return fail(ErrorKind::system, answer.text);
    std::vector<std::string> names;
    for (const auto& port : nlohmann::ordered_json::parse(answer.text))
        names.push_back(port["port_name"].get<std::string>());
    return names;
}

// An ok answer is not enough: its `failed` list must be empty too, and a missing list counts as
// empty. Parsing does not throw here; text that is not JSON yields a non-object and so status 1.
int batch_status(const bridge::Answer& answer) {
    if (!answer.ok) return 1;
    const auto result = nlohmann::ordered_json::parse(answer.text, nullptr, false);
    return result.is_object() && result.value("failed", nlohmann::ordered_json::array()).empty() ? 0 : 1;
}

int flash_ports(const FlashOptions& options) {
    // Events reach whichever view the run chose; the table exists only for people.
    std::unique_ptr<BatchTable> table;
    // Declared after `table` so that the session is destroyed first, as its callback refers to the
    // table. Without JSON, events that come before the table is made are dropped.
    Session session([&](std::string_view event, std::string_view payload) {
        if (options.json) {
            print_line(event_line(event, payload));
        } else if (table) {
            table->show(event, nlohmann::ordered_json::parse(payload));
        }
    });

    std::vector<std::string> ports = options.ports;
    if (options.all_ports) {
        auto listed = port_names(session);
        if (!listed) {
            std::fprintf(stderr, "%s\n", text::escape_controls_but_line_feeds(listed.error().text).c_str());
            return 1;
        }
        if (listed->empty()) {
            std::fputs("no serial ports found\n", stderr);
            return 1;
        }
        ports = std::move(*listed);
    }

    if (!options.json) table = std::make_unique<BatchTable>(stdout, ports);
    const auto answer = session.call_and_wait("flash_batch", {{"request", batch_request(options, ports)}});
    if (options.json) {
        print_line(answer_line(answer));
        return batch_status(answer);
    }
    // Finished before the errors go to stderr, so that they land below the table and not inside
    // it.
    table->finish();
    if (!answer.ok) {
        std::fprintf(stderr, "%s\n", text::escape_controls_but_line_feeds(answer.text).c_str());
        return 1;
    }
    // The table shows what fits on a line; the reasons are given whole.
    const auto result = nlohmann::ordered_json::parse(answer.text);
    for (const auto& failure : result["failed"]) {
        std::fprintf(stderr, "%s: %s\n", text::escape_controls(failure["port"].get<std::string>()).c_str(),
                     text::escape_controls_but_line_feeds(failure["error"].get<std::string>()).c_str());
    }
    return batch_status(answer);
}

}  // namespace oriel::cli
