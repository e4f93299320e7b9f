// The manifest reader on any bytes: it answers without crashing, and a
// manifest it accepts, written out again, reads back as the same record.
#include "catalogue/manifest.hpp"
#include "property.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using oriel::catalogue::FirmwareManifest;

nlohmann::ordered_json written(const FirmwareManifest& m) {
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : m.files) {
        nlohmann::ordered_json file = {{"offset", f.offset}, {"path", f.path}};
        if (f.fs) file["fs"] = *f.fs;
        files.push_back(file);
    }
    nlohmann::ordered_json manifest = {{"name", m.name},
                                       {"version", m.version},
                                       {"env", m.env},
                                       {"chip", m.chip},
                                       {"flash_size", m.flash_size},
                                       {"baud", m.baud},
                                       {"flash_mode", m.flash_mode},
                                       {"flash_freq", m.flash_freq},
                                       {"erase_flash", m.erase_flash},
                                       {"files", files}};
    if (m.per_board) {
        auto values = nlohmann::ordered_json::array();
        for (const auto& v : m.per_board->values) {
            nlohmann::ordered_json value = {{"key", v.key}, {"type", v.type}, {"from", v.from}};
            if (v.format) value["format"] = *v.format;
            if (v.column) value["column"] = *v.column;
            if (v.value) value["value"] = *v.value;
            if (v.encoding) value["encoding"] = *v.encoding;
            values.push_back(value);
        }
        manifest["per_board"] = {
            {"partition", m.per_board->partition}, {"namespace", m.per_board->namespace_name}, {"values", values}};
    }
    return manifest;
}

bool same(const FirmwareManifest& a, const FirmwareManifest& b) {
    if (a.files.size() != b.files.size()) return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const auto &x = a.files[i], &y = b.files[i];
        if (x.offset != y.offset || x.path != y.path || x.fs != y.fs) return false;
    }
    return a.name == b.name && a.version == b.version && a.env == b.env && a.chip == b.chip &&
           a.flash_size == b.flash_size && a.baud == b.baud && a.flash_mode == b.flash_mode &&
           a.flash_freq == b.flash_freq && a.erase_flash == b.erase_flash && a.per_board == b.per_board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = oriel::catalogue::parse_manifest(text);
    if (!manifest) {
        FUZZ_REQUIRE(!manifest.error().text.empty());
        return 0;
    }
    const auto again = oriel::catalogue::parse_manifest(written(*manifest).dump());
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(same(*manifest, *again));
    return 0;
}
