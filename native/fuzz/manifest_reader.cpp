// The manifest reader on any bytes: it answers without crashing, and a
// manifest it accepts, written out again, reads back as the same record.
#include "catalogue/manifest.hpp"
#include "catalogue/manifest_writer.hpp"
#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using oriel::catalogue::FirmwareManifest;

bool same(const FirmwareManifest& a, const FirmwareManifest& b) {
    // Comparing the counts first keeps b.files[i] in range below. Files are matched by position,
    // so the same files in another order count as different.
    if (a.files.size() != b.files.size()) return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const auto &x = a.files[i], &y = b.files[i];
        if (x.offset != y.offset || x.path != y.path || x.fs != y.fs) return false;
    }
    // Fields are listed by hand: one added to the manifest but not here could be lost in writing
    // without failing the run.
    return a.name == b.name && a.version == b.version && a.env == b.env && a.chip == b.chip &&
           a.flash_size == b.flash_size && a.baud == b.baud && a.flash_mode == b.flash_mode &&
           a.flash_freq == b.flash_freq && a.erase_flash == b.erase_flash && a.per_board == b.per_board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = oriel::catalogue::parse_manifest(text);
    if (!manifest) {
        // A rejected input still has to carry an error text.
        FUZZ_REQUIRE(!manifest.error().text.empty());
        return 0;
    }
    const auto again = oriel::catalogue::parse_manifest(oriel::catalogue::manifest_text(*manifest));
    // This must come before the dereference of again below; a failure aborts the run here.
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(same(*manifest, *again));
    return 0;
}
