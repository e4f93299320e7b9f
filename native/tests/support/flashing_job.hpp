#pragma once

#include "bridge/registry.hpp"
#include "commands/commands.hpp"
#include "support/environment.hpp"
#include "support/flashing_emitter.hpp"
#include "support/flashing_tool.hpp"
#include "support/test_port.hpp"

#include <future>

namespace oriel::testing {

// The flashing commands behind a real registry and runtime, with the
// stand-in tool as the application's own copy of espflash.
class FlashJobHarness {
public:
    FlashJobHarness()
        : app_([this] { return std::optional(root_ / "resources"); }, emitter_, runtime_), registry_(app_) {
        install_tool(root_ / "resources" / "bin" / tool_file_name);
        commands::register_commands(registry_);
    }

    // Answers the call the way the bridge would; waits for the one answer.
    bridge::Answer call(const nlohmann::json& args) { return call("flash_esp32", args); }
    bridge::Answer call(std::string_view command, const nlohmann::json& args) {
        auto answer = std::make_shared<std::promise<bridge::Answer>>();
        auto answered = answer->get_future();
        registry_.call(command, args, [answer](bridge::Answer a) { answer->set_value(std::move(a)); });
        return answered.get();
    }

    // A package folder with a manifest listing `files` ({offset, path[, fs]})
    // and an image for each path not in `missing`. Its name has a space and
    // Chinese characters, which must reach the tool intact.
    std::filesystem::path package(const nlohmann::json& files, std::uint32_t baud = 115200,
                                  const std::vector<std::string>& missing = {}) {
        const auto folder = root_ / "firmware" / utf8_path("vesk 固件") / "1.0.0";
        nlohmann::json manifest = {{"name", "Sample"},    {"version", "1.0.0"},  {"env", "vesk"},
                                   {"chip", "esp32"},     {"flash_size", "4MB"}, {"baud", baud},
                                   {"flash_mode", "dio"}, {"flash_freq", "80m"}, {"erase_flash", false},
                                   {"files", files}};
        write_file(folder / "manifest.json", manifest.dump());
        for (const auto& file : files) {
            const auto path = file["path"].get<std::string>();
            if (std::find(missing.begin(), missing.end(), path) == missing.end())
                write_file(folder / utf8_path(path), "image");
        }
        return folder;
    }

    static nlohmann::json request(const std::filesystem::path& package, bool include_littlefs = false) {
        return {{"request",
                 {{"port", test_port()},
                  {"firmware_path", package.string()},
                  {"include_littlefs", include_littlefs},
                  {"custom_baud", nullptr}}}};
    }

    TempDir root_;
    // Every job leaves a line in the flash log: the test's own, not the user's.
    ScopedEnvironment state_{"XDG_STATE_HOME", (root_ / "state").string()};
    StandInControl tool_;
    RecordingEmitter emitter_;
    bridge::Runtime runtime_{2, 2};
    bridge::AppHandle app_;
    bridge::Registry registry_;
};

}  // namespace oriel::testing
