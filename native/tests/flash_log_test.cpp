/*
 * Checks the text form of the flash log and the way lines are appended to it. Tests of the form
 * compare flash_log_line and flash_log_header with exact text, covering quoting, the packed
 * per-board values and the defusing of spreadsheet formulas. Tests of appending call
 * append_flash_log on temporary paths and read the file back, covering the creation of folders, a
 * single header, writers running at once and errors. A fixed sample entry is shared by them all,
 * so an expected line differs only in the field under test.
 */
#include "flashing/flash_log.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace oriel::flashing {
namespace {

using testing::TempDir;

// The fixed time reads 2026-12-16T14:05:09Z in a line, and the duration 23456. No per-board values
// are set, so a line made from this entry ends with an empty last field, as in "booted," before
// the line break.
FlashLogEntry entry(std::string message, bool success = true) {
    return {.time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{14} +
                    std::chrono::minutes{5} + std::chrono::seconds{9},
            .port = "/dev/ttyUSB0",
            .flasher = catalogue::Flasher::built_in,
            .chip = "ESP32-S3",
            .mac = "5c:1e:6b:0c:2a:1f",
            .role = "vesk",
            .version = "1.1.0",
            .success = success,
            .message = std::move(message),
            .duration = std::chrono::milliseconds{23456},
            .boot = "booted"};
}

// Opened in binary mode so that carriage returns reach the comparison unchanged on every platform.
std::string content_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A field is put in quotes when it holds a comma, a quote, a line feed or a carriage return, and
// inner quotes are doubled. An empty message stays empty, without quotes.
TEST(FlashLog, LinesAreRfc4180WithUtcTimes) {
    struct Case {
        std::string message;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"固件烧录成功", "固件烧录成功"}, {"a, b", "\"a, b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash_log_line(entry(c.message)),
                  "2026-12-16T14:05:09Z,/dev/ttyUSB0,built-in,ESP32-S3,"
                  "5c:1e:6b:0c:2a:1f,vesk,1.1.0,true," +
                      c.field + ",23456,booted,\r\n")
            << c.message;
    }
    // The job's time, the boot and the per-board values come last, after every column of older logs.
    EXPECT_EQ(flash_log_header(),
              "time,port,flasher,chip,mac,role,version,success,message,duration_ms,boot,per_board\r\n");
}

// Two layers of quoting apply in turn. The value a "b" \c, d first becomes name="a \"b\" \\c, d",
// with backslash escapes; then the whole field is quoted for CSV, which doubles each quote and
// leaves the backslashes alone. A reader must undo them in the reverse order.
TEST(FlashLog, TheBoardsValuesAreQuotedPairsInTheLastField) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> values;
        std::string field;
    };
    const std::vector<Case> cases = {
        {{{"serial", "OF-202612-000042"}, {"mac", "5c:1e:6b:0c:2a:1f"}},
         R"("serial=""OF-202612-000042"" mac=""5c:1e:6b:0c:2a:1f""")"},
        // A value's own quote and backslash are escaped, so the pairs read back whole.
        {{{"name", R"(a "b" \c, d)"}}, R"("name=""a \""b\"" \\c, d""")"},
        {{{"empty", ""}}, R"("empty=""""")"},
    };
    for (const Case& c : cases) {
        auto failed = entry("烧录失败: x", false);
        failed.board_values = c.values;
        const auto line = flash_log_line(failed);
        EXPECT_TRUE(line.ends_with(",false,烧录失败: x,23456,booted," + c.field + "\r\n")) << line;
    }
}

// A spreadsheet reads the log's fields as Python's csv module does; a field
// that still began with a formula's sign after reading would run as one.
TEST(FlashLog, FieldsThatASpreadsheetWouldRunAsFormulasReadBackAsText) {
#ifdef _WIN32
    GTEST_SKIP() << "Python's csv module is run beside the Linux build only";
#else
    // These cover each leading character that is defused: equals, plus, minus, at, tab and
    // carriage return.
    const std::vector<std::string> formulas = {
        "=HYPERLINK(\"http://x\",\"y\")", "+1+1", "-2+3", "@SUM(A1)", "\t=1", "\r=1", "=cmd|' /C calc'!A0",
    };
    TempDir dir;
    const auto path = dir / "flash-log.csv";
    for (const auto& formula : formulas) {
        auto line = entry(formula, false);
        // The formula goes into every free-text column, not just the message, so a column that
        // skipped the treatment would show up.
        line.port = line.role = line.version = line.chip = line.mac = formula;
        ASSERT_TRUE(append_flash_log(line, path));
    }
    // Each row's fields as JSON, one row per line.
    const auto read =
        testing::run_program("/usr/bin/python3", {"-c",
                                                  "import csv, json, sys\n"
                                                  "with open(sys.argv[1], newline='') as f:\n"
                                                  "    for row in csv.reader(f): print(json.dumps(row))\n",
                                                  path.string()});
    ASSERT_EQ(read.status, 0) << read.error_output;
    // One row per entry plus the header. A carriage return inside a quoted field must not split a
    // row, and json.dumps escapes it so that each row still prints as one line.
    ASSERT_EQ(read.lines.size(), formulas.size() + 1);
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        const auto row = nlohmann::json::parse(read.lines[i + 1]);
        // A leading apostrophe is the defence: =1 is stored as '=1, which a spreadsheet takes as
        // text.
        const std::string text = "'" + formulas[i];
        EXPECT_EQ(row, nlohmann::json({"2026-12-16T14:05:09Z", text, "built-in", text, text, text, text, "false", text,
                                       "23456", "booted", ""}))
            << read.lines[i + 1];
    }
    // Harmless texts keep their form: no quotes, no apostrophe.
    EXPECT_EQ(flash_log_line(entry("a=b-c")),
              "2026-12-16T14:05:09Z,/dev/"
              "ttyUSB0,built-in,ESP32-S3,5c:1e:6b:0c:2a:1f,vesk,1.1.0,true,a=b-c,23456,booted,\r\n");
#endif
}

// Neither folder on the way exists at first. The second append must find the header in place and
// add only its own line.
TEST(FlashLog, TheFileAndItsFolderAreCreatedWithTheHeaderOnce) {
    TempDir dir;
    const auto path = dir / "state" / "oriel-flint" / "flash-log.csv";
    ASSERT_TRUE(append_flash_log(entry("first"), path));
    ASSERT_TRUE(append_flash_log(entry("second", false), path));
    EXPECT_EQ(content_of(path),
              flash_log_header() + flash_log_line(entry("first")) + flash_log_line(entry("second", false)));
    // Counting the folder's entries would reveal a lock or temporary file left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1)
        << "nothing is left beside the log";
}

// Each message is 300 copies of the writer's letter followed by a running number, so a line shows
// on its own whether it is whole and whose it is.
TEST(FlashLog, WritersAtOnceNeverInterleaveAndShareOneHeader) {
    TempDir dir;
    const auto path = dir / "flash-log.csv";
    constexpr int writers = 8;
    constexpr int lines_each = 40;
    std::vector<std::jthread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&path, w] {
            for (int i = 0; i < lines_each; ++i) {
                // Long enough that a split write would show.
                EXPECT_TRUE(
                    append_flash_log(entry(std::string(300, static_cast<char>('a' + w)) + std::to_string(i)), path));
            }
        });
    }
    // Destroying the jthreads joins them, so every line is written before the file is read.
    threads.clear();
    std::istringstream lines(content_of(path));
    std::string line;
    std::getline(lines, line);
    // getline removes the line feed but keeps the carriage return, hence only the line feed is
    // added back.
    EXPECT_EQ(line + "\n", flash_log_header());
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.ends_with(",\r")) << "no per_board values: " << line;
        // Drops the comma before the empty per-board field and the carriage return. A line ending
        // in msg,23456,booted is left, and the steps below cut it down to msg.
        line.resize(line.size() - 2);
        // The message is the last field but the duration and the boot.
        line.erase(line.rfind(','));  // the boot column
        const auto duration_at = line.rfind(',');
        const auto message_at = line.rfind(',', duration_at - 1) + 1;
        const auto message = line.substr(message_at, duration_at - message_at);
        ASSERT_GE(message.size(), 301u) << line;
        // The run of the first letter must end exactly at index 300, where the number begins.
        EXPECT_EQ(message.find_first_not_of(message[0]), 300u) << "a line mixed with another: " << line;
        seen.insert(message);
    }
    // A set drops repeats, so 8 times 40, or 320, distinct messages prove that no line was lost or
    // replaced by another.
    EXPECT_EQ(seen.size(), std::size_t{writers * lines_each});
}

TEST(FlashLog, AnUnwritablePlaceSaysWhichFileAndWhy) {
    TempDir dir;
    // A regular file stands where a folder is needed, so the log's folder cannot be created.
    std::ofstream(dir / "not-a-folder") << "x";
    const auto path = dir / "not-a-folder" / "flash-log.csv";
    const auto result = append_flash_log(entry("x"), path);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with(path.string() + ": ")) << result.error().text;
    // No path at all, as when no place for the log is known, is reported as not found.
    const auto nowhere = append_flash_log(entry("x"), std::nullopt);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace oriel::flashing
