/*
 * Turns a flashing job's end and progress into message texts and JSON. job_outcome picks success
 * and wording from the error and the board, the to_object functions build ordered objects, and the
 * to_json functions pass theirs to the writer and return its failure unchanged.
 */
#include "flashing/events.hpp"

#include "json/write.hpp"
#include "text/exact_decimal.hpp"
#include "text/shortest_float.hpp"

#include <cmath>

namespace oriel::flashing {

namespace {

// The double whose shortest text is the float's own shortest text, so the
// JSON writer prints "36.666664" and not the float's exact binary value.
nlohmann::ordered_json percentage_value(float value) {
    if (!std::isfinite(value)) return nullptr;
    return text::exact_double(text::shortest_float(value));
}

}  // namespace

// Cancelled is tested before other errors, which would otherwise drop its second line. The daily
// count compares this message's first line with logged ones, so after a rewording, cancelled jobs
// already logged would count as failed.
FlashResult job_outcome(const std::optional<Error>& error, const std::optional<BoardFacts>& board) {
    // A stopped job may have left the board half written: say so under it.
    if (error && error->kind == ErrorKind::cancelled)
        return {false, "烧录失败: " + error->text + "\n该板未写完", board};
    if (error) return {false, "烧录失败: " + error->text, board};
    if (board && board->unverified) return {true, "固件烧录成功（安全下载模式，未校验）", board};
    return {true, "固件烧录成功", board};
}

nlohmann::ordered_json to_object(const BootReport& report) {
    return {{"outcome", outcome_word(report.outcome)}, {"detail", report.detail}, {"log", report.log}};
}

nlohmann::ordered_json to_object(const FlashProgress& progress) {
    return {{"stage", progress.stage},
            {"current", progress.current},
            {"total", progress.total},
            {"percentage", percentage_value(progress.percentage)},
            {"message", progress.message}};
}

Result<std::string> to_json(const FlashProgress& progress) { return json::write_json(to_object(progress)); }

nlohmann::ordered_json values_object(const per_board::Values& values) {
    // Starting from an object makes empty values print as {} and not null.
    auto object = nlohmann::ordered_json::object();
    // A repeated key keeps its first place but takes the later value.
    for (const auto& [key, value] : values) object[key] = value;
    return object;
}

Result<std::string> to_json(const FlashResult& result) {
    // Keys print in the order they are inserted, so a new one must be added at its alphabetical
    // place.
    nlohmann::ordered_json payload;
    if (result.boot) payload["boot"] = to_object(*result.boot);
    if (result.board) {
        payload["chip"] = result.board->chip;
        payload["mac"] = result.board->mac;
    }
    payload["message"] = result.message;
    if (result.board_values) payload["per_board"] = values_object(*result.board_values);
    payload["success"] = result.success;
    return json::write_json(payload);
}

}  // namespace oriel::flashing
