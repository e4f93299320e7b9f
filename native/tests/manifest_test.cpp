/*
 * Checks how manifest JSON turns into a FirmwareManifest record, which faults are refused with
 * which text and position, and that a written record reads back the same. Most cases start from
 * one good manifest held as raw JSON fragments; helpers swap, drop or append a fragment, so a case
 * differs from a loading manifest in one place. The fixture writes that text to a file in its temp
 * folder and loads it from there, which brings reading, the size limit and the UTF-8 check into
 * play as well as parsing. The writer's test parses from memory and needs no folder.
 */
#include "catalogue/manifest.hpp"
#include "catalogue/manifest_writer.hpp"
#include "support/catalogue_fixtures.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace oriel::catalogue {
namespace {

using catalogue_testing::TempDir;
using catalogue_testing::write_file;

// The ten manifest keys with values that load, in declaration order.
std::vector<std::pair<std::string, std::string>> good_fields() {
    // Values are raw JSON, so a string carries its own quotes. Changing a value here changes the
    // base of nearly every case below, and each must go on loading by itself.
    return {
        {"name", R"("Main controller")"},
        {"version", R"("1.4.2")"},
        {"env", R"("vesk")"},
        {"chip", R"("esp32")"},
        {"flash_size", R"("4MB")"},
        {"baud", "460800"},
        {"flash_mode", R"("dio")"},
        {"flash_freq", R"("80m")"},
        {"erase_flash", "false"},
        {"files", R"([{"offset":"0x1000","path":"bootloader.bin"}])"},
    };
}

// The good manifest with `key` given `raw` as its value, or left out when raw
// is empty.
std::string manifest_with(const std::string& key, const std::string& raw) {
    // An empty key matches no field, so manifest_with("", "") gives the good manifest whole.
    std::string text = "{";
    for (const auto& [k, v] : good_fields()) {
        // The raw text is pasted in unchecked, so it may hold more than a value: 1,"baud":2 for
        // baud yields "baud":1,"baud":2, which is how the repeated keys are made.
        const std::string value = k == key ? raw : v;
        // Empty means left out. An empty JSON string has to be passed as its two quotes, which is
        // not empty here.
        if (value.empty()) continue;
        // Tests what has been written so far rather than the loop position, so leaving out the
        // first field does not leave a comma right after the brace.
        if (text.size() > 1) text += ",";
        text += "\"" + k + "\":" + value;
    }
    return text + "}";
}

// The good manifest with a `per_board` object of `raw` text in it.
std::string manifest_with_per_board(const std::string& raw) {
    std::string text = manifest_with("", "");
    // Takes off the closing brace so that one more member can follow; the return puts it back. As
    // raw is pasted as it stands, it can also close its own object and add a second per_board key.
    text.pop_back();
    return text + R"(,"per_board":)" + raw + "}";
}

// Gives each test a folder of its own, as the framework builds a new fixture object per test.
class ManifestTest : public ::testing::Test {
protected:
    // Writes to the same file name on every call, so a test can load many texts in turn; each
    // result belongs to the content just passed.
    oriel::Result<FirmwareManifest> load(std::string_view content) {
        const auto file = dir_.path() / "manifest.json";
        write_file(file, content);
        return load_manifest(file);
    }

    TempDir dir_;
};

TEST_F(ManifestTest, LoadsEveryFieldAndIgnoresUnknownKeysAtAnyDepth) {
    // The ignored "comment" object holds names that are real keys, with values of the wrong type.
    // They must count neither as the manifest's own fields nor as repeats of them. The second file
    // gives its path before its offset, so key order is free there too.
    const auto manifest = load(R"({
        "comment": {"files": [1, 2], "name": 5, "deep": [{"baud": "x"}, [[]]]},
        "name": "Main controller", "version": "1.4.2", "env": "vesk", "chip": "esp32",
        "flash_size": "4MB", "baud": 921600, "flash_mode": "dio", "flash_freq": "80m",
        "erase_flash": true,
        "files": [
            {"offset": "0x1000", "path": "bootloader.bin", "note": {"fs": 1}},
            {"path": "partitions.bin", "offset": "8000", "fs": null},
            {"offset": "0x290000", "path": "/abs/storage.bin", "fs": "littlefs"},
            {"offset": "", "path": "", "fs": "LittleFS"}
        ],
        "trailer": null
    })");
    // Has to stop the test: the lines below reach into the record, which exists only on success.
    // The error text is streamed only when the check fails, so error() is not called on a good
    // result.
    ASSERT_TRUE(manifest) << manifest.error().text;
    EXPECT_EQ(manifest->name, "Main controller");
    EXPECT_EQ(manifest->version, "1.4.2");
    EXPECT_EQ(manifest->env, "vesk");
    EXPECT_EQ(manifest->chip, "esp32");
    EXPECT_EQ(manifest->flash_size, "4MB");
    EXPECT_EQ(manifest->baud, 921600u);
    EXPECT_EQ(manifest->flash_mode, "dio");
    EXPECT_EQ(manifest->flash_freq, "80m");
    EXPECT_TRUE(manifest->erase_flash);
    ASSERT_EQ(manifest->files.size(), 4u);
    EXPECT_EQ(manifest->files[0].offset, "0x1000");
    EXPECT_EQ(manifest->files[0].path, "bootloader.bin");
    EXPECT_EQ(manifest->files[0].fs, std::nullopt);
    // The offset stays the text that was written. Loading neither adds a 0x nor turns it into a
    // number, and the fourth entry's empty offset and path load as well.
    EXPECT_EQ(manifest->files[1].offset, "8000");
    EXPECT_EQ(manifest->files[1].fs, std::nullopt);  // null and absent are the same
    EXPECT_EQ(manifest->files[2].path, "/abs/storage.bin");
    EXPECT_EQ(manifest->files[2].fs, "littlefs");
    EXPECT_EQ(manifest->files[3].fs, "LittleFS");  // kept as written: not the LittleFS image
}

TEST_F(ManifestTest, ReadsPerBoardAndPassesOverWhatItDoesNotKnow) {
    // per_board before the files: the fields after it are read as ever.
    const auto manifest = load(R"({
        "name": "n", "version": "1", "env": "e", "chip": "esp32", "flash_size": "4MB", "baud": 115200,
        "flash_mode": "dio", "flash_freq": "40m", "erase_flash": false,
        "per_board": {
            "partition": "nvs", "namespace": "factory", "later": {"values": 1},
            "values": [
                {"key": "serial", "type": "string", "from": "counter", "format": "OF-{yyyy}{mm}-{n:06}"},
                {"key": "mac", "type": "string", "from": "mac", "note": [1, {"x": 2}]},
                {"key": "name", "type": "string", "from": "csv", "column": "name"},
                {"key": "rev", "type": "u8", "from": "fixed", "value": 3},
                {"key": "trim", "type": "i8", "from": "fixed", "value": "-7"},
                {"key": "cert", "type": "blob", "from": "fixed", "value": "AAE=", "encoding": "base64"}
            ]
        },
        "files": [{"offset": "0x1000", "path": "bootloader.bin"}]
    })");
    ASSERT_TRUE(manifest) << manifest.error().text;
    ASSERT_EQ(manifest->files.size(), 1u);
    ASSERT_TRUE(manifest->per_board);
    // Refers into the loaded result, so it is good only as long as manifest is.
    const PerBoard& per_board = *manifest->per_board;
    EXPECT_EQ(per_board.partition, "nvs");
    EXPECT_EQ(per_board.namespace_name, "factory");
    ASSERT_EQ(per_board.values.size(), 6u);
    const auto& serial = per_board.values[0];
    EXPECT_EQ(std::tie(serial.key, serial.type, serial.from), std::tie("serial", "string", "counter"));
    EXPECT_EQ(serial.format, "OF-{yyyy}{mm}-{n:06}");
    // Each of these is optional and converts to true when it holds something, so a single false
    // shows that none of the three was filled in.
    EXPECT_FALSE(serial.column || serial.value || serial.encoding);
    EXPECT_EQ(per_board.values[2].column, "name");
    // The manifest has the bare number 3 here and the string "-7" in the next entry: an integer is
    // taken as its text, so both end up as strings.
    EXPECT_EQ(per_board.values[3].value, "3");
    EXPECT_EQ(per_board.values[4].value, "-7");
    EXPECT_EQ(per_board.values[5].encoding, "base64");

    // A manifest without the key loads, and leaves the optional empty instead of holding a
    // PerBoard with blank fields.
    const auto without = load(manifest_with("", ""));
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->per_board);
}

// Compares the written text byte for byte first, then sends a fuller record through writer and
// parser and compares the records.
TEST(ManifestText, IsWhatThePackageFormatListsAndReadsBackAsTheSameRecord) {
    FirmwareManifest manifest;
    manifest.name = "主控 1.0";
    manifest.version = "1.0.0";
    manifest.env = "vesk";
    manifest.chip = "esp32s3";
    manifest.flash_size = "8MB";
    manifest.baud = 921600;
    manifest.flash_mode = "dio";
    manifest.flash_freq = "80m";
    // The first file has no fs, and the text expected below has no "fs" key for it, not a null.
    manifest.files = {{"0x0", "bootloader.bin", std::nullopt}, {"0x290000", "littlefs.bin", "littlefs"}};
    EXPECT_EQ(manifest_text(manifest), R"({
  "name": "主控 1.0",
  "version": "1.0.0",
  "env": "vesk",
  "chip": "esp32s3",
  "flash_size": "8MB",
  "baud": 921600,
  "flash_mode": "dio",
  "flash_freq": "80m",
  "erase_flash": false,
  "files": [
    {
      "offset": "0x0",
      "path": "bootloader.bin"
    },
    {
      "offset": "0x290000",
      "path": "littlefs.bin",
      "fs": "littlefs"
    }
  ]
}
)");

    // key, type, from, format, column, value, encoding
    manifest.per_board = PerBoard{"nvs",
                                  "factory",
                                  {{"serial", "string", "counter", "{n:06}", std::nullopt, std::nullopt, std::nullopt},
                                   {"rev", "u8", "fixed", std::nullopt, std::nullopt, "3", std::nullopt},
                                   {"cert", "blob", "csv", std::nullopt, "cert", std::nullopt, "base64"}}};
    // The per_board layout is not pinned as text, just that it survives the trip: rev holds "3" as
    // a string and must come back as "3".
    const auto again = parse_manifest(manifest_text(manifest));
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->name, manifest.name);
    ASSERT_EQ(again->files.size(), 2u);
    EXPECT_EQ(again->files[1].fs, "littlefs");
    EXPECT_EQ(again->per_board, manifest.per_board);
}

TEST_F(ManifestTest, LoadsBoundaryValues) {
    struct Case {
        std::string key, raw;
    };
    // Edges that must load. 4294967295 is 2^32 - 1, the largest baud that fits; one more is
    // refused in the fault table further down.
    for (const auto& [key, raw] : std::vector<Case>{
             {"baud", "0"},
             {"baud", "4294967295"},
             {"files", "[]"},
             {"name", R"("")"},
         }) {
        const auto manifest = load(manifest_with(key, raw));
        EXPECT_TRUE(manifest) << key << "=" << raw << ": " << manifest.error().text;
    }
    // Loading is not enough for the largest value: it must arrive whole, not cut short or turned
    // negative on the way.
    EXPECT_EQ(load(manifest_with("baud", "4294967295"))->baud, 4294967295u);
    EXPECT_TRUE(load(manifest_with("files", "[]"))->files.empty());
}

TEST_F(ManifestTest, TheConsoleRateAndTheBootCheckAreOptional) {
    // None of the good fields names these two keys, so what is read here are the defaults.
    const auto plain = load(manifest_with("", ""));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->console_baud, 115200u);
    EXPECT_EQ(plain->boot_check, BootCheck::shown);

    const std::string base = manifest_with("", "");
    // Appends members to the good manifest by cutting its last brace: {...} with
    // "boot_check":"off" becomes {...,"boot_check":"off"}. It holds base by reference, so base
    // must outlive it.
    const auto with = [&base](const std::string& fields) {
        return base.substr(0, base.size() - 1) + "," + fields + "}";
    };
    const auto both = load(with(R"("console_baud":74880,"boot_check":"required")"));
    ASSERT_TRUE(both) << both.error().text;
    EXPECT_EQ(both->console_baud, 74880u);
    EXPECT_EQ(both->boot_check, BootCheck::required);
    EXPECT_EQ(load(with(R"("boot_check":"off")"))->boot_check, BootCheck::off);

    struct Case {
        std::string fields, error_start;
    };
    // A console rate of 0 is refused although a baud of 0 loads above, so the two rates do not
    // share one range check.
    for (const auto& c : std::vector<Case>{
             {R"("boot_check":"on")", R"(invalid value: string "on", expected `required` or `off`)"},
             {R"("boot_check":true)", "invalid type: boolean `true`, expected `required` or `off`"},
             {R"("console_baud":0)", "invalid value: integer `0`, expected u32"},
             {R"("console_baud":"115200")", R"(invalid type: string "115200", expected u32)"},
             {R"("console_baud":1,"console_baud":2)", "duplicate field `console_baud`"},
         }) {
        const auto manifest = load(with(c.fields));
        ASSERT_FALSE(manifest) << c.fields;
        EXPECT_EQ(manifest.error().kind, ErrorKind::refused_input);
        // Compares just the start, as the position of the fault follows the message.
        EXPECT_TRUE(manifest.error().text.starts_with(c.error_start)) << c.fields << ": " << manifest.error().text;
    }
}

TEST_F(ManifestTest, LoadsWithTrailingWhiteSpace) {
    // White space after the closing brace is no fault, whereas a second JSON value there is one,
    // as the syntax cases show.
    const auto manifest = load(manifest_with("", "") + " \t\r\n\n");
    EXPECT_TRUE(manifest) << manifest.error().text;
}

// Each fault gives its message followed by the position of the fault.
TEST_F(ManifestTest, RejectsFaultsWithTheirMessage) {
    // The message is the expected text without its position, which is checked by pattern so that a
    // case need not count columns.
    struct Case {
        std::string content;
        std::string message;
    };
    // The inside of a good file entry without its braces, so that a case can add a repeated or
    // badly typed member after it.
    const std::string file_ok = R"("offset":"0x1000","path":"a.bin")";
    // Faults inside per_board carry a path in front: a wrong type or a missing field in an entry
    // names it, as in per_board.values[0], while a repeated key gets just "per_board:", however
    // deep it sits. A per_board that is itself of the wrong type has no path at all.
    const std::vector<Case> cases = {
        {manifest_with("name", ""), "missing field `name`"},
        {manifest_with("version", ""), "missing field `version`"},
        {manifest_with("env", ""), "missing field `env`"},
        {manifest_with("baud", ""), "missing field `baud`"},
        {manifest_with("flash_mode", ""), "missing field `flash_mode`"},
        {manifest_with("flash_freq", ""), "missing field `flash_freq`"},
        {manifest_with("erase_flash", ""), "missing field `erase_flash`"},
        {manifest_with("files", ""), "missing field `files`"},
        {manifest_with("files", R"([{"path":"a.bin"}])"), "missing field `offset`"},
        {manifest_with("files", R"([{"offset":"0x1000","fs":"littlefs"}])"), "missing field `path`"},
        {manifest_with("baud", R"(1,"baud":2)"), "duplicate field `baud`"},
        {manifest_with("files", "[{" + file_ok + R"(,"path":"b.bin"}])"), "duplicate field `path`"},
        {manifest_with("files", "[{" + file_ok + R"(,"fs":null,"fs":null}])"), "duplicate field `fs`"},
        {manifest_with("baud", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {manifest_with("baud", "-1"), "invalid value: integer `-1`, expected u32"},
        {manifest_with("baud", "9600.0"), "invalid type: floating point `9600.0`, expected u32"},
        {manifest_with("baud", "1e3"), "invalid type: floating point `1e3`, expected u32"},
        {manifest_with("baud", R"("9600")"), R"(invalid type: string "9600", expected u32)"},
        {manifest_with("baud", "null"), "invalid type: null, expected u32"},
        {manifest_with("erase_flash", "0"), "invalid type: integer `0`, expected a boolean"},
        {manifest_with("erase_flash", R"("false")"), R"(invalid type: string "false", expected a boolean)"},
        {manifest_with("name", "null"), "invalid type: null, expected a string"},
        {manifest_with("chip", "32"), "invalid type: integer `32`, expected a string"},
        {manifest_with("flash_size", "true"), "invalid type: boolean `true`, expected a string"},
        {manifest_with("files", "{}"), "invalid type: map, expected a sequence"},
        {manifest_with("files", R"(["a.bin"])"), R"(invalid type: string "a.bin", expected struct FlashFile)"},
        {manifest_with("files", R"([{"offset":4096,"path":"a.bin"}])"),
         "invalid type: integer `4096`, expected a string"},
        {manifest_with("files", "[{" + file_ok + R"(,"fs":["littlefs"]}])"),
         "invalid type: sequence, expected a string"},
        {manifest_with_per_board("[]"), "invalid type: sequence, expected struct PerBoard"},
        {manifest_with_per_board("null"), "invalid type: null, expected struct PerBoard"},
        {manifest_with_per_board(R"({"namespace":"f","values":[]})"), "per_board: missing field `partition`"},
        {manifest_with_per_board(R"({"partition":"nvs","namespace":"f"})"), "per_board: missing field `values`"},
        {manifest_with_per_board(R"({"partition":"nvs","namespace":"f","values":{}})"),
         "per_board.values: invalid type: map, expected a sequence"},
        {manifest_with_per_board(R"({"partition":"nvs","namespace":7,"values":[]})"),
         "per_board.namespace: invalid type: integer `7`, expected a string"},
        {manifest_with_per_board(R"({"partition":"nvs","namespace":"f","values":["serial"]})"),
         R"(per_board.values[0]: invalid type: string "serial", expected struct PerBoardValue)"},
        {manifest_with_per_board(R"({"partition":"nvs","namespace":"f","values":[{"key":"k","type":"u8"}]})"),
         "per_board.values[0]: missing field `from`"},
        {manifest_with_per_board(
             R"({"partition":"nvs","namespace":"f","values":[{"key":"k","type":"u8","from":"fixed","value":1.5}]})"),
         "per_board.values[0].value: invalid type: floating point `1.5`, expected a string"},
        {manifest_with_per_board(
             R"({"partition":"nvs","namespace":"f","values":[{"key":"k","type":"u8","from":"fixed","from":"csv"}]})"),
         "per_board: duplicate field `from`"},
        {manifest_with_per_board(R"({"partition":"nvs","partition":"nvs","namespace":"f","values":[]})"),
         "per_board: duplicate field `partition`"},
        {manifest_with_per_board(R"({"partition":"nvs","namespace":"f","values":[]},"per_board":{})"),
         "duplicate field `per_board`"},
        {"[]", "invalid type: sequence, expected struct FirmwareManifest"},
        {"\xEF\xBB\xBF" + manifest_with("", ""), "expected value"},
    };
    // Begins with the space that parts message and position, as it is matched against exactly what
    // is left after the message.
    const std::regex position(R"( at line [0-9]+ column [0-9]+)");
    for (const Case& c : cases) {
        const auto manifest = load(c.content);
        ASSERT_FALSE(manifest) << c.content;
        const std::string& error = manifest.error().text;
        // The pattern must cover the whole remainder, so extra words between the message and the
        // position, or after it, fail the case too.
        EXPECT_TRUE(error.starts_with(c.message) &&
                    std::regex_match(error.substr(std::min(c.message.size(), error.size())), position))
            << "content: " << c.content << "\nerror:   " << error << "\nwanted:  " << c.message << " at line …";
    }
}

TEST_F(ManifestTest, SyntaxFaultsGiveTheReadersDescriptionAndPosition) {
    // Leaves the reader's wording open but demands that it is there, on a single line, between the
    // prefix and the position.
    const std::regex reader_fault(R"(syntax error [^\n]+ at line [0-9]+ column [0-9]+)");
    // Each element is a std::string, the bare literals wrapped by hand, because the loop needs one
    // element type to deduce the list.
    for (const std::string& content : {
             // A second value after the manifest is a fault, with or without a line feed between
             // them. The others are a trailing comma, a broken literal, a comment and an empty
             // file.
             manifest_with("", "") + "\n[]",
             manifest_with("", "") + manifest_with("", ""),
             std::string(R"({"name": "a",})"),
             std::string(R"({"name": tru})"),
             std::string(R"({"name": "a" // note)"),
             std::string(),
         }) {
        const auto manifest = load(content);
        ASSERT_FALSE(manifest) << content;
        EXPECT_TRUE(std::regex_match(manifest.error().text, reader_fault)) << manifest.error().text;
    }
    EXPECT_TRUE(load(manifest_with("", "") + "\n[]").error().text.ends_with(" at line 2 column 1"));
}

// Pins whole error texts. Columns count from 1 and in bytes: in the chip case the one Chinese
// character takes columns 11 to 13, which puts the closing quote of the second key at 22 and not
// at 20.
TEST_F(ManifestTest, PositionsPointAtTheFault) {
    struct Case {
        std::string content;
        std::string error;
    };
    // Several of these texts lack most fields, yet a repeated key or a wrong type is reported
    // first, because it is met while reading; missing fields show at the closing brace. With just
    // a name given, version is the one reported, being the next in declaration order.
    for (const auto& [content, error] : std::vector<Case>{
             // after the repeated key
             {"{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}", "duplicate field `name` at line 3 column 8"},
             // at the closing brace of the incomplete object
             {"{\n  \"name\": \"a\"\n}", "missing field `version` at line 3 column 1"},
             // at the number's last byte, not at the line feed read after it
             {"{\"name\":\"a\",\n\"baud\": 9600.0\n}",
              "invalid type: floating point `9600.0`, expected u32 at line 2 column 14"},
             {"{\n\"erase_flash\": 1}", "invalid type: integer `1`, expected a boolean at line 2 column 16"},
             {"{\"chip\": \"\xE4\xB8\xAD\", \"chip\": 1}", "duplicate field `chip` at line 1 column 22"},
             {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
         }) {
        const auto manifest = load(content);
        ASSERT_FALSE(manifest) << content;
        EXPECT_EQ(manifest.error().kind, oriel::ErrorKind::refused_input);
        EXPECT_EQ(manifest.error().text, error);
    }
}

TEST_F(ManifestTest, RejectsInvalidUtf8BeforeParsing) {
    // Inside an ignored key's string too: the whole file must be UTF-8.
    const auto manifest = load(manifest_with("name", "\"caf\xE9\""));
    ASSERT_FALSE(manifest);
    // Compared whole: this message has no line and column, unlike the faults found while parsing.
    EXPECT_EQ(manifest.error().text, "stream did not contain valid UTF-8");
}

TEST_F(ManifestTest, UnreadableFileGivesTheSystemsDescription) {
    // The parent folder is absent as well, and that must still count as not found.
    const auto missing = load_manifest(dir_.path() / "absent" / "manifest.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, oriel::ErrorKind::not_found);
    EXPECT_EQ(missing.error().text, "No such file or directory");

    // Passes the folder itself as the file. The outcome differs by system, in kind as well as in
    // text.
    const auto directory = load_manifest(dir_.path());
    ASSERT_FALSE(directory);
#ifdef _WIN32
    // Windows refuses to open a folder as a file at all.
    EXPECT_EQ(directory.error().kind, oriel::ErrorKind::system);
    EXPECT_EQ(directory.error().text, "Permission denied");
#else
    // On POSIX systems a folder can be opened for reading and the fault shows at the read, hence
    // another kind than on Windows.
    EXPECT_EQ(directory.error().kind, oriel::ErrorKind::refused_input);
    EXPECT_EQ(directory.error().text, "Is a directory");
#endif
}

TEST_F(ManifestTest, FilesAboveOneMebibyteAreRefusedUnread) {
    // White space pads a good manifest to the size; only the size decides.
    const std::size_t limit = 1024 * 1024;
    // Must stay shorter than the smallest size below: the padding is an unsigned difference and
    // would wrap round to a huge count.
    const std::string good = manifest_with("", "");
    // The limit itself still loads: 1048576 bytes pass and 1048577 are refused.
    const struct {
        std::size_t size;
        bool loads;
    } cases[] = {{limit, true}, {limit + 1, false}, {3 * limit + 7, false}};
    for (const auto& c : cases) {
        const auto manifest = load(good + std::string(c.size - good.size(), ' '));
        EXPECT_EQ(manifest.has_value(), c.loads) << c.size;
        if (!c.loads) {
            // The check above reports a wrong outcome but lets the loop go on, so this one guards
            // the calls to error().
            ASSERT_FALSE(manifest);
            EXPECT_EQ(manifest.error().kind, oriel::ErrorKind::refused_input);
            // Gives the file's full size, not the point where the limit was passed: the last case
            // must say 3145735 bytes.
            EXPECT_EQ(manifest.error().text, "manifest.json is too large: " + std::to_string(c.size) + " bytes");
        }
    }
}

TEST_F(ManifestTest, FolderNamesWithSpacesAndChineseCharactersAreRead) {
    // Goes through utf8_path because a path built from a plain char string is read in the system's
    // code page on Windows, which need not be UTF-8.
    const auto file = dir_.path() / catalogue_testing::utf8_path("固件 包 ü") / "manifest.json";
    write_file(file, catalogue_testing::valid_manifest("控制器"));
    const auto manifest = load_manifest(file);
    ASSERT_TRUE(manifest) << manifest.error().text;
    // The name is Chinese too, so the content is checked along with the folder name.
    EXPECT_EQ(manifest->name, "控制器");
}

}  // namespace
}  // namespace oriel::catalogue
