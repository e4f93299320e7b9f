// A board's values as the job takes them: counter, MAC, CSV row and fixed
// value into one NVS image; what fails before anything is issued; and the
// status the factory page shows.
#include "per_board/board_values.hpp"
#include "per_board/counter.hpp"
#include "support/nvs_reader.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace oriel::testing {
namespace {

using per_board::Values;

// The four trailing nullopts are optional settings such as format, column and value. A caller
// fills in just the one its source needs, as target() does below.
catalogue::PerBoardValue value(std::string key, std::string type, std::string from) {
    return {std::move(key), std::move(type), std::move(from), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// One value from each source, in a fixed order that the tests rely on: values[0] is the serial and
// values[2] the CSV name. The counter is kept under "vesk", and the last number, 0x6000, is the
// size the finished image must have.
per_board::Target target() {
    auto serial = value("serial", "string", "counter");
    // With station B2, a March 2026 clock and counter 1 this gives OF-B2-202603-0001; {n:04} pads
    // the number with zeros to four digits.
    serial.format = "OF-{station}-{yyyy}{mm}-{n:04}";
    auto name = value("name", "string", "csv");
    name.column = "name";
    auto model = value("model", "u16", "fixed");
    model.value = "513";
    return {{"nvs", "factory", {serial, value("mac", "string", "mac"), name, model}}, "vesk", 0x9000, 0x6000};
}

// 2026-03-04, noon in any time zone's day.
const auto march = std::chrono::system_clock::time_point(std::chrono::seconds(1772625600));

class BoardValues : public ::testing::Test {
protected:
    // Station and CSV must both be in place before a test takes values, since the serial needs
    // {station} and the name needs a row. A failed ASSERT here makes GoogleTest skip the test
    // body.
    void SetUp() override {
        ASSERT_TRUE(per_board::set_station(state_.path(), "B2"));
        // The first name holds a comma inside quotes, so a reader that split on every comma would
        // return "alpha" with its quote and lose the rest.
        write_file(csv(), "id,name\n1,\"alpha, first\"\n2,beta\n");
    }
    std::filesystem::path csv() const { return files_ / "boards.csv"; }

    // State and input files live in separate folders made anew for each test, so numbering starts
    // at 1 and no row is used yet.
    TempDir state_;
    TempDir files_;
};

TEST_F(BoardValues, EachBoardGetsItsOwnNumberRowAndMacInOneImage) {
    const auto first = per_board::take_board_values(target(), state_.path(), csv(), "24:0a:c4:00:00:01", march);
    // The value is dereferenced on the next lines, so a refusal has to end the test here and show
    // its text.
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->values, (Values{{"serial", "OF-B2-202603-0001"},
                                     {"mac", "24:0a:c4:00:00:01"},
                                     {"name", "alpha, first"},
                                     {"model", "513"}}));
    ASSERT_EQ(first->image.size(), 0x6000u);
    const auto items = read_nvs(first->image);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (ReadItem{"factory", {"serial", nvs::ItemType::string, 0, "OF-B2-202603-0001"}}));
    // 513 is 0x0201, two different bytes: swapped they would read 258, and cut to one byte they
    // would read 1. Integer items carry their value in the number and leave the text empty, while
    // string items do the reverse.
    EXPECT_EQ(items[3], (ReadItem{"factory", {"model", nvs::ItemType::u16, 513, ""}}));

    const auto second = per_board::take_board_values(target(), state_.path(), csv(), "24:0a:c4:00:00:02", march);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(second->values[0].second, "OF-B2-202603-0002");
    EXPECT_EQ(second->values[2].second, "beta");

    // Two rows, both issued: the third board is refused, and takes no number.
    const auto third = per_board::take_board_values(target(), state_.path(), csv(), "24:0a:c4:00:00:03", march);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().text, per_board::rows_used_up_text);
    // Numbers 1 and 2 were issued, so next stays 3; a refusal that still spent a number would show
    // 4.
    EXPECT_EQ(per_board::read_counter(state_.path(), "vesk")->next, 3u);
}

TEST_F(BoardValues, WhatCanFailBeforeIssuingIssuesNothing) {
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> csv;
        std::string csv_text;
        // When true, the case's state folder gets no station, so the {station} in the serial's
        // format cannot be filled.
        bool drop_station;
        std::string says;
        // The default lets the other rows leave the MAC out; the last row alone replaces it, with
        // an empty string.
        std::string mac = "24:0a:c4:00:00:01";
    };
    const Case cases[] = {
        {"no CSV", std::nullopt, "", false, "需要一个 CSV 文件"},
        {"no such column", std::filesystem::path("other.csv"), "id,label\n1,x\n", false, "CSV 中没有列 name"},
        {"an open quote", std::filesystem::path("other.csv"), "id,name\n1,\"x\n", false, "第 2 行: 引号没有闭合"},
        {"no station", std::filesystem::path("boards.csv"), "", true, "{station}"},
        // A board in secure download mode, whose MAC cannot be read.
        {"no MAC", std::filesystem::path("boards.csv"), "", false, per_board::mac_unreadable_text, ""},
    };
    for (const auto& c : cases) {
        // A folder of its own for each case, because the fixture's state already has a station and
        // one case's leftovers could hide another's.
        TempDir state;
        if (!c.drop_station) {
            ASSERT_TRUE(per_board::set_station(state.path(), "B2"));
        }
        std::optional<std::filesystem::path> csv;
        if (c.csv) {
            csv = files_ / *c.csv;
            // An empty csv_text means the file is used as SetUp wrote it, which is how the
            // boards.csv rows get valid input and fail for their other reason.
            if (!c.csv_text.empty()) write_file(*csv, c.csv_text);
        }
        const auto taken = per_board::take_board_values(target(), state.path(), csv, c.mac, march);
        ASSERT_FALSE(taken) << c.name;
        EXPECT_NE(taken.error().text.find(c.says), std::string::npos) << c.name << ": " << taken.error().text;
        // Number and row are checked separately, as either could be spent without the other: next
        // is still 1 and no row is marked used.
        EXPECT_EQ(per_board::read_counter(state.path(), "vesk")->next, 1u) << c.name;
        EXPECT_TRUE(per_board::read_counter(state.path(), "vesk")->used_rows.empty()) << c.name;
    }
}

TEST_F(BoardValues, StatusShowsTheNextValuesAndWhatIsLeft) {
    const auto before = per_board::read_status(target().spec, "vesk", state_.path(), csv(), march);
    ASSERT_TRUE(before) << before.error().text;
    // The MAC and the CSV name are not among the next values; just the counter and the fixed value
    // are shown ahead of a board.
    EXPECT_EQ(before->next, (Values{{"serial", "OF-B2-202603-0001"}, {"model", "513"}}));
    EXPECT_EQ(before->station, "B2");
    EXPECT_EQ(before->csv_rows_left, 2u);
    EXPECT_FALSE(before->exhausted);

    // A range of 7 to 7 holds a single number, so the one take below uses it up while a CSV row is
    // still left.
    ASSERT_TRUE(per_board::set_range(state_.path(), "vesk", 7, 7));
    ASSERT_TRUE(per_board::take_board_values(target(), state_.path(), csv(), "24:0a:c4:00:00:01", march));
    const auto after = per_board::read_status(target().spec, "vesk", state_.path(), csv(), march);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->range, (std::pair<std::uint64_t, std::uint64_t>{7, 7}));
    EXPECT_EQ(after->csv_rows_left, 1u);
    EXPECT_EQ(after->exhausted, per_board::numbers_used_up_text);
    // With no number left the serial drops out of the preview instead of showing an 8 outside the
    // range; the fixed value stays.
    EXPECT_EQ(after->next, (Values{{"model", "513"}}));

    // No CSV chosen: nothing to count.
    EXPECT_FALSE(per_board::read_status(target().spec, "vesk", state_.path(), std::nullopt, march)->csv_rows_left);
}

}  // namespace
}  // namespace oriel::testing
