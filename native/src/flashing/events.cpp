#include "flashing/events.hpp"

#include "text/shortest_float.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace oriel::flashing {

namespace {

std::expected<void, std::string> append_string(std::string& out, const std::string& text) {
    try {
        out += nlohmann::json(text).dump();
        return {};
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

void append_percentage(std::string& out, float value) {
    out += std::isfinite(value) ? text::shortest_float(value) : "null";
}

}  // namespace

std::expected<std::string, std::string> to_json(const FlashProgress& progress) {
    std::string out = "{\"stage\":";
    if (auto ok = append_string(out, progress.stage); !ok) return std::unexpected(ok.error());
    out += ",\"current\":";
    out += std::to_string(progress.current);
    out += ",\"total\":";
    out += std::to_string(progress.total);
    out += ",\"percentage\":";
    append_percentage(out, progress.percentage);
    out += ",\"message\":";
    if (auto ok = append_string(out, progress.message); !ok) return std::unexpected(ok.error());
    out += '}';
    return out;
}

std::expected<std::string, std::string> to_json(const FlashResult& result) {
    std::string out = "{\"message\":";
    if (auto ok = append_string(out, result.message); !ok) return std::unexpected(ok.error());
    out += result.success ? ",\"success\":true}" : ",\"success\":false}";
    return out;
}

std::expected<void, std::string> send_progress(bridge::Emitter& emitter, const FlashProgress& progress) {
    auto payload = to_json(progress);
    if (!payload) return std::unexpected(payload.error());
    return emitter.emit(progress_event, *payload);
}

std::expected<void, std::string> send_complete(bridge::Emitter& emitter, const FlashResult& result) {
    auto payload = to_json(result);
    if (!payload) return std::unexpected(payload.error());
    return emitter.emit(complete_event, *payload);
}

}  // namespace oriel::flashing
