/*
 * Checks how a day's succeeded and failed jobs are counted from the flash log. The first tests
 * hand count_day log text together with a fixed day and a function that turns a UTC time into a
 * local day, so their results depend on neither clock nor time zone. The later ones append real
 * entries stamped with the present time and read them back, first through count_today on a given
 * path and then through the flash_log_today command. Entries must be appended before the counts
 * are read, since the file is the only link between the two.
 */
#include "flashing/flash_log_counts.hpp"
#include "cli/session.hpp"
#include "flashing/flash_log.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace oriel::flashing {
namespace {

using namespace std::chrono;
using testing::ScopedEnvironment;
using testing::TempDir;

// A bench eight hours east of UTC: its day begins at 16:00 UTC the day before.
year_month_day day_at_utc_plus_8(sys_seconds time) { return year_month_day{floor<days>(time + hours{8})}; }

// With the eight-hour shift this day runs from 2026-12-30T16:00:00Z up to, but not including,
// 2026-12-31T16:00:00Z.
constexpr year_month_day bench_day = 2026y / 12 / 31;

// The successes are the records at 16:00:00Z on the 30th and 15:59:59Z on the 31st, the first and
// last seconds of the bench day; their neighbours one second outside are left out. The failures
// are the one at 20:00:00Z, whose quoted message swallows the line that looks like a record, and
// the checksum failure at 03:00:00Z. Both cancelled jobs, the unreadable time and the cut record
// add to neither count.
TEST(FlashLogCounts, CountsTheBenchDaysJobsByTheirColumnsAndPassesOverTheRest) {
    // An older log's columns, quoted fields that hold commas, quotes and a line
    // that looks like a record of the day, cancelled jobs of older and newer
    // words and a record cut short.
    const std::string log =
        "time,port,flasher,chip,mac,role,version,success,message\r\n"
        "2026-12-30T15:59:59Z,/dev/ttyUSB0,built-in,ESP32,,vesk,1.0.0,true,固件烧录成功\r\n"
        "2026-12-30T16:00:00Z,/dev/ttyUSB0,built-in,ESP32,,vesk,1.0.0,true,固件烧录成功\r\n"
        "2026-12-30T20:00:00Z,\"COM3, left\",espflash,,,vesk,1.0.0,false,\"烧录失败: espflash 执行失败:\n"
        "2026-12-31T01:00:00Z,x,espflash,,,vesk,1.0.0,true,\"\"quoted\"\"\"\r\n"
        "2026-12-31T02:00:00Z,/dev/ttyUSB1,built-in,,,vesk,1.0.0,false,烧录失败: 已取消\r\n"
        "2026-12-31T02:10:00Z,/dev/ttyUSB1,built-in,,,vesk,1.0.0,false,\"烧录失败: 已取消\n该板未写完\"\r\n"
        "2026-12-31T03:00:00Z,/dev/ttyUSB1,built-in,,,vesk,1.0.0,false,\"烧录失败: 校验失败, 0x1000\"\r\n"
        "2026-12-31T15:59:59Z,/dev/ttyUSB2,built-in,ESP32,,vesk,1.0.0,true,固件烧录成功\r\n"
        "2026-12-31T16:00:00Z,/dev/ttyUSB2,built-in,ESP32,,vesk,1.0.0,true,固件烧录成功\r\n"
        "not a time,/dev/ttyUSB2,built-in,ESP32,,vesk,1.0.0,true,固件烧录成功\r\n"
        "2026-12-31T04:00:00Z,/dev/ttyU";
    const auto counts = count_day(log, bench_day, day_at_utc_plus_8);
    EXPECT_EQ(counts.succeeded, 2u);
    EXPECT_EQ(counts.failed, 2u);
}

// A column's place comes from the header, so logs with more columns or another order still count.
// Bare line feeds are accepted, and a last record without a line break counts as long as its
// fields are there. Without a time column no record can be placed in a day, which gives zeros and
// no error.
TEST(FlashLogCounts, ReadsColumnsByTheirNamesWhereverTheyStand) {
    struct Case {
        const char* name;
        std::string log;
        std::size_t succeeded, failed;
    };
    const Case cases[] = {
        {"columns added at the end",
         "time,port,flasher,chip,mac,role,version,success,message,duration_ms,boot\r\n"
         "2026-12-31T01:00:00Z,p,built-in,,,r,1,true,固件烧录成功,8400,booted\r\n"
         "2026-12-31T01:01:00Z,p,built-in,,,r,1,false,\"烧录失败: a\r\nb\",9100,unknown\r\n",
         1, 1},
        {"columns in another order, no final line break",
         "success,message,time\n"
         "false,烧录失败: x,2026-12-31T01:00:00Z\n"
         "true,固件烧录成功,2026-12-31T01:00:00Z",
         1, 1},
        {"a header without a time column", "port,success\r\np,true\r\n", 0, 0},
        {"an empty log", "", 0, 0},
    };
    for (const auto& c : cases) {
        const auto counts = count_day(c.log, bench_day, day_at_utc_plus_8);
        EXPECT_EQ(counts.succeeded, c.succeeded) << c.name;
        EXPECT_EQ(counts.failed, c.failed) << c.name;
    }
}

// Reading is lenient about one-digit fields and about text after the Z, but insists on the T, the
// seconds and the Z. Values outside the calendar or the clock, such as month 13, 30 February or
// hour 24, are refused and not carried over into the next month or day.
TEST(FlashLogCounts, ARecordCountsOnlyWhenItsTimeReadsAsOne) {
    const struct {
        const char* time;
        bool counted;
    } cases[] = {
        {"2026-12-31T01:00:00Z", true},         {"2026-12-31T1:0:0Z", true},  // fields of one digit, as before
        {"2026-12-31T01:00:00Zand more", true}, {"2026-12-31 01:00:00Z", false},
        {"2026-12-31T01:00:00", false},         {"2026-12-31T01:00Z", false},
        {"2026-12-31T24:00:00Z", false},        {"2026-13-01T01:00:00Z", false},
        {"2026-02-30T01:00:00Z", false},        {"20261-12-31T01:00:00Z", false},
        {"-2026-12-31T01:00:00Z", false},       {"", false},
    };
    for (const auto& c : cases) {
        const std::string log = std::string("time,success,message\r\n") + c.time + ",true,固件烧录成功\r\n";
        EXPECT_EQ(count_day(log, bench_day, day_at_utc_plus_8).succeeded, c.counted ? 1u : 0u) << c.time;
    }
}

// Stamped with the present time because count_today picks its day from the clock; an entry with a
// fixed date would not be counted.
FlashLogEntry ended_now(bool success, std::string message) {
    return {.time = system_clock::now(),
            .port = "/dev/ttyUSB0",
            .flasher = catalogue::Flasher::built_in,
            .chip = "ESP32",
            .mac = "24:0a:c4:12:34:56",
            .role = "vesk",
            .version = "1.0.0",
            .success = success,
            .message = std::move(message)};
}

TEST(FlashLogCounts, TodayIsReadFromTheLogFileAndNothingWrittenCountsNothing) {
    TempDir dir;
    const auto path = dir / "state" / "flash-log.csv";
    // Neither the file nor its folder exists yet, and that is a valid count of zero, not an error.
    ASSERT_TRUE(count_today(path).has_value());
    EXPECT_EQ(count_today(path)->succeeded, 0u);
    ASSERT_TRUE(append_flash_log(ended_now(true, "固件烧录成功"), path));
    ASSERT_TRUE(append_flash_log(ended_now(false, "烧录失败: 校验失败"), path));
    ASSERT_TRUE(append_flash_log(ended_now(true, "固件烧录成功"), path));
    const auto counts = count_today(path);
    ASSERT_TRUE(counts.has_value()) << counts.error().text;
    EXPECT_EQ(counts->succeeded, 2u);
    EXPECT_EQ(counts->failed, 1u);
    // A folder where the log should be is a fault that names the path.
    const auto refused = count_today(dir.path());
    // Unlike a missing log, a path that exists but cannot be read as a file must not pass for an
    // empty day.
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text.find(dir.path().filename().string()), std::string::npos) << refused.error().text;
}

TEST(FlashLogCounts, TheCommandAnswersTodaysCountsAndTheLogsPath) {
    TempDir dir;
    // On Windows the log stays in the profile's local application data, where
    // this run's other jobs have written today too: the line's own difference
    // is what the answer must show.
    ScopedEnvironment state("XDG_STATE_HOME", (dir / "state").string());
    // Created after the environment variable is set and destroyed before it is restored, so the
    // whole session sees the temporary state folder.
    cli::Session session([](std::string_view, std::string_view) {});
    // Each call asks the command afresh, so the second answer has to include what was appended in
    // between.
    const auto today = [&] {
        const auto answer = session.call_and_wait("flash_log_today", bridge::Arguments::object());
        EXPECT_TRUE(answer.ok) << answer.text;
        return nlohmann::json::parse(answer.text);
    };
    const auto before = today();
    // No path is given, so the entry goes to the default log, the same one the command reads.
    ASSERT_TRUE(append_flash_log(ended_now(false, "烧录失败: 校验失败")));
    const auto after = today();
    EXPECT_EQ(after["succeeded"], before["succeeded"]);
    EXPECT_EQ(after["failed"].get<int>(), before["failed"].get<int>() + 1);
    EXPECT_EQ(after["path"], flash_log_path()->string());
}

}  // namespace
}  // namespace oriel::flashing
