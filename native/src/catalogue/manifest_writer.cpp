/*
 * Builds a manifest as an ordered JSON tree and dumps it as indented text. The ordered type keeps
 * keys in insertion order, so the order of the initialisers below is the order in the output.
 */
#include "catalogue/manifest_writer.hpp"

#include <nlohmann/json.hpp>

namespace oriel::catalogue {

namespace {

nlohmann::ordered_json per_board_json(const PerBoard& per_board) {
    // An explicit array, since a default json value is null: with no values this is still written
    // as [].
    auto values = nlohmann::ordered_json::array();
    for (const auto& v : per_board.values) {
        nlohmann::ordered_json value = {{"key", v.key}, {"type", v.type}, {"from", v.from}};
        // An unset optional leaves its key out rather than writing null.
        if (v.format) value["format"] = *v.format;
        if (v.column) value["column"] = *v.column;
        if (v.value) value["value"] = *v.value;
        if (v.encoding) value["encoding"] = *v.encoding;
        values.push_back(std::move(value));
    }
    return {{"partition", per_board.partition}, {"namespace", per_board.namespace_name}, {"values", std::move(values)}};
}

}  // namespace

std::string manifest_text(const FirmwareManifest& manifest) {
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : manifest.files) {
        nlohmann::ordered_json file = {{"offset", f.offset}, {"path", f.path}};
        if (f.fs) file["fs"] = *f.fs;
        files.push_back(std::move(file));
    }
    nlohmann::ordered_json json = {
        {"name", manifest.name},
        {"version", manifest.version},
        {"env", manifest.env},
        {"chip", manifest.chip},
        {"flash_size", manifest.flash_size},
        {"baud", manifest.baud},
        {"flash_mode", manifest.flash_mode},
        {"flash_freq", manifest.flash_freq},
        {"erase_flash", manifest.erase_flash},
        {"files", std::move(files)},
    };
    if (manifest.per_board) json["per_board"] = per_board_json(*manifest.per_board);
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace oriel::catalogue
