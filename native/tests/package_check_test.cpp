/*
 * Builds small firmware packages on disk and checks which problems check_package reports for them;
 * it also tests the offset and flash-size parsers and the MD5 code. A Package starts as a manifest
 * and file contents in memory; a test changes it, writes it to a temporary folder, runs
 * check_package there and compares the result. Most package tests reduce a problem to code,
 * severity and image, while a few compare whole messages. Expected lists are vectors, so the order
 * in which problems are reported counts as well. The parser and MD5 tests work on plain values and
 * touch no files.
 */
#include "catalogue/package_check.hpp"
#include "catalogue/flash_numbers.hpp"
#include "support/esp_images.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"
#include "text/md5.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oriel::catalogue {
namespace {

using nlohmann::json;
using testing::esp32_id;
using testing::esp32s3_id;
using testing::esp_image;
using testing::littlefs_image;
using testing::partition_table;
using testing::PartitionRow;

// The rows leave no overlap and fill a 4 MB flash to its end: nvs ends at 0xF000, factory runs
// from 0x10000 to 0x290000, and storage ends at 0x290000 + 0x170000 = 0x400000. Cases that enlarge
// a row depend on these tight bounds.
const std::vector<PartitionRow> clean_rows = {
    {"nvs", 1, 0x02, 0x9000, 0x6000},
    {"factory", 0, 0x00, 0x10000, 0x280000},
    {"storage", 1, 0x82, 0x290000, 0x170000},
};

// A package that passes every check; each case spoils one thing.
struct Package {
    // The app and LittleFS offsets equal the starts of the factory and storage rows in clean_rows,
    // so a change to one needs the same change in the other. The order of the entries matters too,
    // because one case removes the partition table by its index, 1.
    json manifest = {{"name", "Test"},
                     {"version", "1.0.0"},
                     {"env", "vesk"},
                     {"chip", "esp32"},
                     {"flash_size", "4MB"},
                     {"baud", 460800},
                     {"flash_mode", "dio"},
                     {"flash_freq", "80m"},
                     {"erase_flash", false},
                     {"files", json::array({{{"offset", "0x1000"}, {"path", "bootloader.bin"}},
                                            {{"offset", "0x8000"}, {"path", "partitions.bin"}},
                                            {{"offset", "0x10000"}, {"path", "app.bin"}},
                                            {{"offset", "0x290000"}, {"path", "littlefs.bin"}, {"fs", "littlefs"}}})}};
    std::optional<std::string> manifest_text;  // written instead of `manifest` when set
    // Contents to write, keyed by path relative to the package folder. The map is independent of
    // the manifest: erasing an entry here leaves the manifest naming a file that does not exist,
    // which is how the missing-file case works.
    std::map<std::string, std::string> files = {
        {"bootloader.bin", esp_image(esp32_id, testing::flash_4mb, "bootloader")},
        {"partitions.bin", partition_table(clean_rows)},
        {"app.bin", esp_image(esp32_id, testing::flash_4mb, "application")},
        {"littlefs.bin", littlefs_image()},
    };

    // Finds the manifest entry for a path, or appends one. The reference points into the JSON
    // array, so use it at once: a later append can move the elements and leave it dangling.
    json& file(const std::string& path) {
        for (json& entry : manifest["files"]) {
            if (entry["path"] == path) return entry;
        }
        // A new entry has a path but no offset yet; add() fills that in straight away.
        manifest["files"].push_back({{"path", path}});
        return manifest["files"].back();
    }
    // Puts an image in both places that must agree, the manifest and the files to write. For a
    // path already present it replaces the offset and the bytes instead of adding a second entry.
    void add(const std::string& path, const std::string& offset, std::string bytes) {
        file(path)["offset"] = offset;
        files[path] = std::move(bytes);
    }
};

// The part of a Problem that the tables compare. The message is left out, so rewording one does
// not break them; the tests further down that look at messages cover the text.
struct Found {
    std::string code;
    Severity severity;
    std::optional<std::string> image;
    // Compares all three fields, so the right code with the wrong severity or on the wrong image
    // still fails. An empty image means the problem belongs to the package as a whole.
    bool operator==(const Found&) const = default;
};

// GoogleTest prints mismatched values through this operator. It sits in the namespace of Found so
// that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Found& found) {
    const char* severity = found.severity == Severity::error     ? "error "
                           : found.severity == Severity::warning ? "warning "
                                                                 : "note ";
    return out << severity << found.code << " on " << found.image.value_or("(package)");
}

// Writes the package to a fresh temporary folder, runs check_package on it and returns the
// problems in the order reported. The folder object lives until the function returns, so the files
// exist for the whole check.
std::vector<Found> check(const Package& package, Flasher flasher = Flasher::built_in) {
    const testing::TempDir root;
    // The package sits one level below the temporary root, so an image path such as "../extra.bin"
    // lands beside the package yet still inside the temporary folder.
    const auto folder = root / "package";
    testing::write_file(folder / "manifest.json", package.manifest_text.value_or(package.manifest.dump()));
    for (const auto& [path, bytes] : package.files) testing::write_file(folder / path, bytes);
    std::vector<Found> found;
    for (const Problem& problem : check_package(folder, flasher)) {
        // Found drops the message, so this is where the table cases make sure that each problem
        // has one. A failure here is not fatal and the remaining problems are still collected.
        EXPECT_FALSE(problem.message.empty()) << problem.code;
        found.push_back({problem.code, problem.severity, problem.image});
    }
    return found;
}

Found error(const std::string& code, std::optional<std::string> image) { return {code, Severity::error, image}; }
Found warning(const std::string& code, std::optional<std::string> image) { return {code, Severity::warning, image}; }
// Takes no image, so it can only describe a note about the whole package.
Found note(const std::string& code) { return {code, Severity::note, std::nullopt}; }

// Bytes of 0xFF, which is what erased NOR flash reads as. The tests use it both as an unformatted
// file system and as filler of an exact size.
std::string blank(std::size_t size) { return std::string(size, static_cast<char>(0xFF)); }

// Returns a copy of clean_rows with one row replaced: index 0 is nvs, 1 is factory and 2 is
// storage. The index is not checked, so it must stay below 3.
std::vector<PartitionRow> rows_with(std::size_t index, PartitionRow row) {
    auto rows = clean_rows;
    rows[index] = std::move(row);
    return rows;
}

// The package with a per_board section whose values are `values`.
void per_board(Package& p, json values, const std::string& partition = "nvs", const std::string& space = "factory") {
    // The default namespace "factory" is an NVS namespace and has nothing to do with the app
    // partition of the same label. The partition argument is what must match a row of the table;
    // passing "factory" there is one of the failing cases.
    p.manifest["per_board"] = {{"partition", partition}, {"namespace", space}, {"values", std::move(values)}};
}

// Fields in `more` are merged last, so they add to the three basic ones and would replace any that
// has the same name.
json value(const std::string& key, const std::string& type, const std::string& from, json more = json::object()) {
    json entry = {{"key", key}, {"type", type}, {"from", from}};
    entry.update(more);
    return entry;
}

// One valid value for each source, with fixed in both an integer and a blob form. The keys are all
// different, and 255 is the largest u8, so the upper limit is tested as accepted here and 256 as
// refused below.
const json good_values = json::array({
    value("serial", "string", "counter", {{"format", "OF-{yyyy}{mm}-{n:06}"}}),
    value("count", "u32", "counter"),
    value("mac", "string", "mac"),
    value("mac_raw", "blob", "mac"),
    value("name", "string", "csv", {{"column", "name"}}),
    value("rev", "u8", "fixed", {{"value", 255}}),
    value("key", "blob", "fixed", {{"value", "00ff"}, {"encoding", "hex2bin"}}),
});

// Appends one value to a copy of good_values. As the rest is valid, an expected error can come
// only from the added value, either by itself or by clashing with an earlier key such as "serial".
json good_with(json extra) {
    json values = good_values;
    values.push_back(std::move(extra));
    return values;
}

// Each row holds a description, a change to a fresh Package and the full list of problems
// expected. Because the whole list is compared, a case also fails when its change sets off a
// second, unrelated problem. Rows with an empty list guard against false alarms.
TEST(PackageCheck, FindsEachProblemAndNothingElse) {
    const struct {
        const char* what;
        std::function<void(Package&)> spoil;
        std::vector<Found> expected;
    } cases[] = {
        {"clean package", [](Package&) {}, {}},
        {"offset without 0x, chip in capitals",
         [](Package& p) {
             // Offsets are read as hexadecimal with or without the prefix, so "10000" is still
             // 0x10000, the start of factory. Read as decimal it would be 0x2710 and the app would
             // miss its partition.
             p.file("app.bin")["offset"] = "10000";
             p.manifest["chip"] = "ESP-32";
         },
         {}},
        {"LittleFS superblock in the second block",
         [](Package& p) { p.files["littlefs.bin"] = blank(4096) + littlefs_image(1); },
         {}},

        {"a full table: 95 partitions and the MD5 row, no end row",
         [](Package& p) {
             // Storage is shortened to end at 0x3F0000 to make room for the filler rows. The loop
             // adds 92 of them, 0x100 bytes each, so the last ends at 0x3F5C00, inside the 4 MB
             // flash and clear of the other rows.
             auto rows = rows_with(2, {"storage", 1, 0x82, 0x290000, 0x160000});
             for (std::uint32_t i = 0; rows.size() < 95; ++i)
                 rows.push_back({"d", 1, 0x40, 0x3F0000 + i * 0x100, 0x100});
             // A table row takes 32 bytes, so 95 partitions and the MD5 row fill 96 * 32 = 3072 =
             // 0xC00 bytes exactly. The cut drops whatever follows, which leaves no end marker.
             p.files["partitions.bin"] = partition_table(rows).substr(0, 0xC00);
         },
         {}},

        {"manifest that does not load",
         [](Package& p) { p.manifest_text = R"({"name":"x"})"; },
         {error("manifest", {})}},
        {"image not there", [](Package& p) { p.files.erase("app.bin"); }, {error("missing-file", "app.bin")}},
        {"image is a folder",
         [](Package& p) {
             // The plain file has to go first. Otherwise both entries would be written, and
             // "app.bin" could not be a file and the folder of "app.bin/inner" at once.
             p.files.erase("app.bin");
             p.files["app.bin/inner"] = "x";
         },
         {error("not-a-file", "app.bin")}},
        {"image beside the package, reached with ..",
         [](Package& p) { p.add("../extra.bin", "0x3f0000", "data"); },
         {warning("outside-package", "../extra.bin")}},
        {"image in a subfolder that comes back with ..",
         [](Package& p) { p.add("sub/../extra.bin", "0x3f0000", "data"); },
         {}},
        {"image empty", [](Package& p) { p.files["app.bin"] = ""; }, {error("empty-file", "app.bin")}},
        {"upper-case 0X the tool would not take",
         [](Package& p) { p.file("app.bin")["offset"] = "0X10000"; },
         {error("bad-offset", "app.bin")}},
        {"offset beyond 32 bits",
         [](Package& p) { p.file("app.bin")["offset"] = "0x100000000"; },
         {error("bad-offset", "app.bin")}},
        {"offset off the sector",
         [](Package& p) { p.add("extra.bin", "0x3f0800", "data"); },
         {warning("unaligned", "extra.bin")}},
        {"two images overlap",
         [](Package& p) { p.add("extra.bin", "0x291000", "data"); },
         {error("overlap", "extra.bin")}},
        {"image past the end of the flash",
         [](Package& p) { p.add("extra.bin", "0x3ff000", blank(0x2000)); },
         {error("beyond-flash", "extra.bin")}},
        {"partition past the end of the flash",
         [](Package& p) {
             // Storage now ends at 0x290000 + 0x180000 = 0x410000, which is 0x10000 past the 4 MB
             // flash. The problem is put on the table that declares the partition, not on the
             // LittleFS image, which still fits.
             p.files["partitions.bin"] = partition_table(rows_with(2, {"storage", 1, 0x82, 0x290000, 0x180000}));
         },
         {error("beyond-flash", "partitions.bin")}},
        {"flash size not known",
         [](Package& p) { p.manifest["flash_size"] = "5MB"; },
         {warning("unknown-flash-size", {})}},
        {"image header cut short",
         [](Package& p) { p.files["app.bin"] = "\xE9\x01\x02"; },
         {error("bad-image", "app.bin")}},
        {"image header without segments",
         [](Package& p) { p.files["app.bin"][1] = '\0'; },
         {error("bad-image", "app.bin")}},
        {"bootloader that is not an ESP image",
         [](Package& p) {
             // The literal is split because a hex escape takes in every hex digit after it:
             // written as one, "\x7fELF" would read the E as part of the escape.
             p.files["bootloader.bin"] =
                 "\x7f"
                 "ELF\x01\x01\x01";
         },
         {error("not-an-image", "bootloader.bin")}},
        {"app whose magic byte is gone",
         [](Package& p) { p.files["app.bin"][0] = '\0'; },
         {error("not-an-image", "app.bin")}},
        {"app partition holding some other file",
         [](Package& p) { p.files["app.bin"] = "not an image at all"; },
         {error("not-an-image", "app.bin")}},
        {"data that is no image, away from the bootloader and the apps",
         [](Package& p) { p.add("extra.bin", "0x3f0000", "data"); },
         {}},
        {"app built for another chip",
         [](Package& p) { p.files["app.bin"] = esp_image(esp32s3_id); },
         {error("chip-mismatch", "app.bin")}},
        {"chip this check does not know",
         [](Package& p) { p.manifest["chip"] = "esp99"; },
         {warning("chip-mismatch", "bootloader.bin"), warning("chip-mismatch", "app.bin")}},
        {"header names a larger flash",
         [](Package& p) { p.files["app.bin"] = esp_image(esp32_id, testing::flash_8mb); },
         {warning("flash-size-mismatch", "app.bin")}},
        {"partition table MD5 wrong",
         [](Package& p) { p.files["partitions.bin"][20] = 'X'; },
         {error("bad-partition-table", "partitions.bin")}},
        {"partitions overlap",
         [](Package& p) {
             // nvs now ends at 0x9000 + 0x8000 = 0x11000, which runs 0x1000 bytes into factory at
             // 0x10000.
             p.files["partitions.bin"] = partition_table(rows_with(0, {"nvs", 1, 0x02, 0x9000, 0x8000}));
         },
         {error("bad-partition-table", "partitions.bin")}},
        {"partition row cut short",
         [](Package& p) { p.files["partitions.bin"].resize(40); },
         {error("bad-partition-table", "partitions.bin")}},
        {"more partitions than the bootloader reads",
         [](Package& p) {
             // One partition more than the full table accepted above. The 96 rows of 32 bytes use
             // up all 0xC00 bytes, so no room is left for an MD5 row or an end marker.
             std::vector<PartitionRow> rows;
             // The rows are 0x10 bytes each and lie end to end from 0x9000 to 0x9600, so they do
             // not overlap and that cannot be what the case reports.
             for (std::uint32_t i = 0; i < 96; ++i) rows.push_back({"p", 1, 0x02, 0x9000 + i * 0x10, 0x10});
             p.files["partitions.bin"] = partition_table(rows, false).substr(0, 0xC00);
         },
         {error("bad-partition-table", "partitions.bin")}},
        {"app outside every app partition",
         [](Package& p) { p.file("app.bin")["offset"] = "0x20000"; },
         {error("not-in-partition", "app.bin")}},
        {"LittleFS image on an app partition",
         [](Package& p) {
             // Storage keeps its place and size but becomes type 0, an app partition. The manifest
             // marks the image as a file system, so the expected problem is its place and not a
             // missing ESP image header.
             p.files["partitions.bin"] = partition_table(rows_with(2, {"storage", 0, 0x10, 0x290000, 0x170000}));
         },
         {error("not-in-partition", "littlefs.bin")}},
        {"app larger than its partition",
         [](Package& p) {
             // Factory keeps its start but shrinks to 0x20 = 32 bytes, less than the app image, so
             // the app begins in the right place and runs over the end.
             p.files["partitions.bin"] = partition_table(rows_with(1, {"factory", 0, 0x00, 0x10000, 0x20}));
         },
         {error("partition-overflow", "app.bin")}},
        {"LittleFS image that is something else",
         [](Package& p) { p.files["littlefs.bin"] = "not a file system"; },
         {error("bad-filesystem", "littlefs.bin")}},
        {"LittleFS image shorter than its superblock's block count",
         [](Package& p) { p.files["littlefs.bin"] = littlefs_image(4).substr(0, 3 * 4096); },
         {error("bad-filesystem", "littlefs.bin")}},
        {"LittleFS image longer than its superblock's block count",
         [](Package& p) { p.files["littlefs.bin"] = littlefs_image(2) + blank(4096); },
         {}},
        {"manifest asks to erase the whole flash first, which the built-in flasher does",
         [](Package& p) { p.manifest["erase_flash"] = true; },
         {}},
        {"per_board that is right", [](Package& p) { per_board(p, good_values); }, {}},
        {"per_board: unknown type",
         [](Package& p) { per_board(p, good_with(value("v", "float", "fixed", {{"value", "1"}}))); },
         {error("per-board-type", std::nullopt)}},
        {"per_board: unknown source",
         [](Package& p) { per_board(p, good_with(value("v", "string", "serial"))); },
         {error("per-board-source", std::nullopt)}},
        {"per_board: a key of 16 bytes, and a key twice",
         [](Package& p) { per_board(p, good_with(value("sixteen_letters!", "string", "mac"))); },
         {error("per-board-key", std::nullopt)}},
        {"per_board: a key twice",
         [](Package& p) { per_board(p, good_with(value("serial", "string", "mac"))); },
         {error("per-board-key", std::nullopt)}},
        {"per_board: a namespace of 16 bytes",
         [](Package& p) { per_board(p, good_values, "nvs", "sixteen_letters!"); },
         {error("per-board-namespace", std::nullopt)}},
        {"per_board: fixed values that do not fit their types",
         [](Package& p) {
             // Each value just misses its type: 256 is one above the u8 maximum, -32769 is one
             // below the i16 minimum, and "abc" has an odd number of hex digits, so it makes no
             // whole bytes. One error is expected for each, which shows that the check goes on
             // after the first.
             per_board(p, json::array({value("a", "u8", "fixed", {{"value", 256}}),
                                       value("b", "i16", "fixed", {{"value", "-32769"}}),
                                       value("c", "blob", "fixed", {{"value", "abc"}, {"encoding", "hex2bin"}})}));
         },
         {error("per-board-value", std::nullopt), error("per-board-value", std::nullopt),
          error("per-board-value", std::nullopt)}},
        {"per_board: a MAC into an integer",
         [](Package& p) { per_board(p, good_with(value("m", "u64", "mac"))); },
         {error("per-board-value", std::nullopt)}},
        {"per_board: fixed strings more than the partition holds",
         [](Package& p) {
             // The 18000 characters are fewer than the 0x6000 = 24576 bytes of nvs, yet they do
             // not fit. A string with its terminator is 3001 bytes, or 94 entries of 32 bytes plus
             // a header entry. An NVS page has 126 entries and a string cannot span pages, so each
             // needs its own page. That makes six pages, while the partition has six in all and
             // NVS keeps one free.
             json values = json::array();
             for (const char* key : {"s0", "s1", "s2", "s3", "s4", "s5"}) {
                 values.push_back(value(key, "string", "fixed", {{"value", std::string(3000, 'x')}}));
             }
             per_board(p, values);
         },
         {error("per-board-value", std::nullopt)}},
        {"per_board: no such partition",
         [](Package& p) { per_board(p, good_values, "nvs_keys"); },
         {error("per-board-partition", std::nullopt)}},
        {"per_board: an app partition",
         [](Package& p) { per_board(p, good_values, "factory"); },
         {error("per-board-partition", std::nullopt)}},
        {"per_board: a data partition that is not nvs",
         [](Package& p) { per_board(p, good_values, "storage"); },
         {error("per-board-partition", std::nullopt)}},
        {"per_board: an nvs partition smaller than three pages",
         [](Package& p) {
             // NVS pages are 4096 bytes, so 0x2000 holds two of them, one short of the minimum of
             // three.
             p.files["partitions.bin"] = partition_table(rows_with(0, {"nvs", 1, 0x02, 0x9000, 0x2000}));
             per_board(p, good_values);
         },
         {error("per-board-partition", std::nullopt)}},
        {"per_board: no partition table in the package",
         [](Package& p) {
             // Index 1 is the entry for partitions.bin. The file itself is still written to the
             // folder, so the case shows that a table counts only when the manifest lists it.
             p.manifest["files"].erase(1);
             per_board(p, good_values);
         },
         {error("per-board-partition", std::nullopt)}},
        {"per_board: counter formats that do not expand",
         [](Package& p) {
             // Three ways to fail: a placeholder that is not known, a brace that is not closed,
             // and a format on an integer counter. The u32 counter in good_values is accepted
             // because it has no format.
             per_board(p, json::array({value("a", "string", "counter", {{"format", "OF-{serial}"}}),
                                       value("b", "string", "counter", {{"format", "OF-{n"}}),
                                       value("c", "u16", "counter", {{"format", "{n:04}"}})}));
         },
         {error("per-board-format", std::nullopt), error("per-board-format", std::nullopt),
          error("per-board-format", std::nullopt)}},
        {"per_board: fields the source needs or does not take",
         [](Package& p) {
             // In order: csv without a column, fixed without a value, mac with a format it does
             // not take, a string with an encoding, and a blob with an encoding that is not
             // accepted. Each gives its own error.
             per_board(p, json::array({value("a", "string", "csv"), value("b", "u8", "fixed"),
                                       value("c", "string", "mac", {{"format", "{n}"}}),
                                       value("d", "string", "fixed", {{"value", "x"}, {"encoding", "base64"}}),
                                       value("e", "blob", "fixed", {{"value", "x"}, {"encoding", "base32"}})}));
         },
         {error("per-board-field", std::nullopt), error("per-board-field", std::nullopt),
          error("per-board-field", std::nullopt), error("per-board-field", std::nullopt),
          error("per-board-field", std::nullopt)}},
        {"LittleFS image erased",
         [](Package& p) { p.files["littlefs.bin"] = blank(0x3000); },
         {warning("blank-filesystem", "littlefs.bin")}},
    };
    // Every case gets a new Package, so no change carries over to the next. The description is
    // printed on failure, since the table rows have no names of their own.
    for (const auto& c : cases) {
        Package package;
        c.spoil(package);
        EXPECT_EQ(check(package), c.expected) << c.what;
    }
}

// Only espflash leaves erase_flash unused; the built-in flasher erases the whole flash first.
TEST(PackageCheck, EraseFlashIsANoteOnlyForEspflash) {
    // The false pass shows that the note depends on the manifest's setting and not on the choice
    // of espflash alone.
    for (const bool erase : {true, false}) {
        Package package;
        package.manifest["erase_flash"] = erase;
        EXPECT_EQ(check(package, Flasher::espflash),
                  erase ? std::vector<Found>{note("erase-flash-unused")} : std::vector<Found>{})
            << erase;
        EXPECT_EQ(check(package, Flasher::built_in), std::vector<Found>{}) << erase;
    }
}

// Spoils three things at once and compares the exact texts. The image runs from 0x3FF000 for
// 0x2000 bytes and so ends at 0x401000, the figure the first message must give.
TEST(PackageCheck, MessagesSayWhatIsWrongWithNumbers) {
    Package package;
    package.add("extra.bin", "0x3ff000", blank(0x2000));
    package.files["app.bin"] = esp_image(esp32s3_id);
    package.files["littlefs.bin"] = blank(0x1000);
    const testing::TempDir root;
    testing::write_file(root / "manifest.json", package.manifest.dump());
    for (const auto& [path, bytes] : package.files) testing::write_file(root / path, bytes);

    std::vector<std::string> messages;
    // Without a second argument check_package uses its default flasher.
    for (const auto& problem : check_package(root.path())) messages.push_back(problem.message);
    // extra.bin is the last entry in the manifest, yet its message comes first: the problem of
    // where an image lies is expected ahead of those about what the images contain.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "ends at 0x401000, beyond the end of the 4MB flash (0x400000)",
                            "built for esp32s3 (chip id 0x9), the package is for esp32",
                            "blank, formatted on first mount",
                        }));
}

// Compares the full texts for two files that are not ESP images. A file recognised as ELF is named
// as such, with advice to use the .bin file instead; for any other file the message gives the
// first byte, here 'X' = 0x58, beside the 0xE9 that was expected.
TEST(PackageCheck, AWrongFileSaysWhatItIsAndWhereItLies) {
    Package package;
    package.files["bootloader.bin"] = std::string(
        "\x7f"
        "ELF\x02\x01\x01",
        7);
    package.files["app.bin"][0] = 'X';
    const testing::TempDir root;
    testing::write_file(root / "manifest.json", package.manifest.dump());
    for (const auto& [path, bytes] : package.files) testing::write_file(root / path, bytes);

    std::vector<std::string> messages;
    for (const auto& problem : check_package(root.path())) messages.push_back(problem.message);
    // The place is described in two ways: the bootloader by the chip's own boot address, 0x1000,
    // and the app by the label and start of the partition it lies on, taken from the table.
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "不是 ESP 镜像（这是 ELF 文件，应使用构建生成的 .bin 文件），却位于芯片的引导程序地址 0x1000",
            "不是 ESP 镜像（首字节是 0x58，ESP 镜像以 0xe9 开头），却位于名为 \"factory\" 的 app 分区起始地址 0x10000",
        }));
}

// The manifest's rules let an absolute path stand for itself: the image is
// still checked, and the one preparing the package is told where it lies.
TEST(PackageCheck, ImagesOutsideThePackageAreWarnedAbout) {
    // One temporary root serves all the cases, so the links they make stay behind for later ones.
    // This works because each link has a name of its own.
    const testing::TempDir root;
    const auto folder = root / "package";
    testing::write_file(root / "elsewhere.bin", "data");
    testing::write_file(folder / "inside.bin", "data");
    const struct {
        const char* what;
        std::string path;
        std::function<void()> link;  // makes the link the case is about, if any
        // Tells whether a warning is expected. An absolute path counts as outside even when it
        // leads back into the package folder, while a link is judged by where it ends up.
        bool outside;
    } cases[] = {
        {"absolute path", (root / "elsewhere.bin").string(), nullptr, true},
        {"absolute path into the package itself", (folder / "inside.bin").string(), nullptr, true},
        {"link out of the package", "out.bin",
         [&] { std::filesystem::create_symlink(root / "elsewhere.bin", folder / "out.bin"); }, true},
        {"link to a sibling", "in.bin", [&] { std::filesystem::create_symlink("inside.bin", folder / "in.bin"); },
         false},
        {"folder link out of the package", "linked/elsewhere.bin",
         [&] { std::filesystem::create_directory_symlink(root.path(), folder / "linked"); }, true},
    };
    for (const auto& c : cases) {
        if (c.link) {
#ifdef _WIN32
            continue;  // making a link takes a privilege on Windows, and wine cannot make one
#endif
            c.link();
        }
        // Used only for its manifest, whose file list is cut down to the one path under test. Its
        // image contents are not written, and the offset 0x3f0000 is aligned and within the flash,
        // so no other problem is expected.
        Package package;
        package.manifest["files"] = json::array({{{"offset", "0x3f0000"}, {"path", c.path}}});
        testing::write_file(folder / "manifest.json", package.manifest.dump());
        std::vector<Found> found;
        // Calls check_package directly because check() would write to a folder of its own, without
        // the links and the file beside the package.
        for (const Problem& problem : check_package(folder))
            found.push_back({problem.code, problem.severity, problem.image});
        EXPECT_EQ(found, c.outside ? std::vector{warning("outside-package", c.path)} : std::vector<Found>{}) << c.what;
    }
}

#ifndef _WIN32
// A FIFO in place of the manifest or an image is reported, and never opened:
// the open of one waits for a writer, and the open of a serial port can reset
// the board behind it.
TEST(PackageCheck, SpecialFilesAreNotFilesAndAreNeverOpened) {
    const struct {
        const char* fifo;
        Found expected;
    } cases[] = {
        {"manifest.json", error("not-a-file", std::nullopt)},
        {"app.bin", error("not-a-file", "app.bin")},
        {"littlefs.bin", error("not-a-file", "littlefs.bin")},
    };
    for (const auto& c : cases) {
        const testing::TempDir root;
        const auto folder = root / "package";
        const Package package;
        testing::write_file(folder / "manifest.json", package.manifest.dump());
        for (const auto& [path, bytes] : package.files) testing::write_file(folder / path, bytes);
        // The ordinary file has to be removed first, since a FIFO cannot be made under a name that
        // is already in use.
        std::filesystem::remove(folder / c.fifo);
        testing::make_fifo(folder / c.fifo);
        // The watch starts after the FIFO is in place and before the check runs, so it covers the
        // whole call.
        const testing::OpenWatch watch(folder / c.fifo);

        // Declared outside the lambda, which fills it by reference, so the result can be examined
        // after the timed call.
        std::vector<Problem> problems;
        testing::finishes_quickly(folder / c.fifo, [&] { problems = check_package(folder); });
        // Fatal on purpose: the next line reads problems[0], which does not exist when the list is
        // empty. It also ends the test without trying the remaining cases.
        ASSERT_EQ(problems.size(), 1u) << c.fifo;
        // The extra parentheses keep the macro from splitting the braced initializer at its
        // commas.
        EXPECT_EQ((Found{problems[0].code, problems[0].severity, problems[0].image}), c.expected) << c.fifo;
        EXPECT_FALSE(watch.opened()) << c.fifo;
    }
}
#endif

// With no manifest there is no list of images to go through, so exactly one problem is expected.
// Only the start of the message is compared, because the rest depends on the temporary folder.
TEST(PackageCheck, MissingManifestIsTheOnlyProblem) {
    const testing::TempDir root;
    const auto problems = check_package(root / "nowhere");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].code, "manifest");
    EXPECT_TRUE(problems[0].message.starts_with("Manifest file not found: ")) << problems[0].message;
}

// Digits are hexadecimal either way, so "1000" means 4096. An empty value stands for refusal: the
// whole text must be a number, with no spaces, sign, suffix or second prefix. 0xffffffff is the
// largest offset that fits in 32 bits, and 0x100000000 is refused, not wrapped to zero.
TEST(FlashNumbers, OffsetsAsTheRunnerHandsThemOver) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0x1000", 0x1000}, {"1000", 0x1000},    {"0xffffffff", 0xFFFFFFFF},
        {"0xABC", 0xABC},   {"0X1000", {}},      {"", {}},
        {"0x", {}},         {"0x100000000", {}}, {"-1", {}},
        {" 10", {}},        {"10 ", {}},         {"0x0x10", {}},
        {"4096k", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_offset(c.text), c.value) << '"' << c.text << '"';
}

// A label must match exactly, including capitals and the lack of a space, and a megabyte is
// 0x100000 bytes, so "4MB" gives 0x400000. A well-formed number is not enough: 3MB and 256MB are
// refused too.
TEST(FlashNumbers, FlashSizeLabels) {
    const struct {
        const char* label;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"1MB", 0x100000}, {"4MB", 0x400000}, {"32MB", 0x2000000}, {"128MB", 0x8000000}, {"3MB", {}}, {"256MB", {}},
        {"4mb", {}},       {"4 MB", {}},      {"MB", {}},          {"detect", {}},       {"0MB", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_flash_size(c.label), c.bytes) << c.label;
}

// Compares digests with known hex strings. The padding needs at least 9 bytes, one marker and
// eight for the length, so 56 bytes of input make 65 and spill into a second block of 64.
TEST(Md5, KnownDigests) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // Longer than one block, and 56 mod 64 long, where the length needs a block of its own.
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        std::string hex;
        // The byte is unsigned so that both halves stay between 0 and 15 as indexes into the
        // digits. The high half goes first: 0xd4 becomes "d4".
        for (const unsigned char byte : text::md5(c.input)) {
            const char* digits = "0123456789abcdef";
            hex += digits[byte >> 4];
            hex += digits[byte & 0xF];
        }
        EXPECT_EQ(hex, c.digest) << c.input;
    }
}

// Feeds the same bytes to the incremental Md5 in pieces and expects the digest that the one-call
// function gives. This tests the carrying of a part-filled block from one add() to the next.
TEST(Md5, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    std::string input;
    // The pattern repeats after 251 bytes, which is not a multiple of the 64-byte block, so
    // neighbouring blocks differ and a skipped or repeated one would change the digest.
    for (int i = 0; i < 1000; ++i) input += static_cast<char>(i * 7 % 251);
    // 55 is the longest input whose padding still fits in one block and 56 the shortest that needs
    // another. With 0 the loop below makes no add() call, so finish() is tested on a digest that
    // was given nothing.
    for (const std::size_t length : {0UL, 55UL, 56UL, 64UL, 200UL, 1000UL}) {
        const std::string_view whole = std::string_view(input).substr(0, length);
        // Pieces that end inside a block, on its edge and across several.
        for (const std::size_t piece : {1UL, 3UL, 63UL, 64UL, 65UL, 300UL}) {
            text::Md5 digest;
            // substr shortens the last piece by itself: 200 bytes in pieces of 65 are added as 65,
            // 65, 65 and 5.
            for (std::size_t at = 0; at < whole.size(); at += piece) digest.add(whole.substr(at, piece));
            EXPECT_EQ(digest.finish(), text::md5(whole)) << length << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace oriel::catalogue
