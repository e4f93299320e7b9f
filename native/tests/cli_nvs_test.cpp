// `oriel-flint-cli nvs` as a factory script runs it: the generator's images
// from the generator's CSVs, and what it says when it cannot make one.
#include "platform/paths.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::testing {
namespace {

namespace fs = std::filesystem;

// Reports a missing folder without stopping the test: gtest's fatal assertions need a function
// that returns void, so the path is handed back anyway.
fs::path golden_folder() {
    const auto folder = fs::path(SOURCE_ROOT) / ".." / "shared" / "nvs-golden";
    if (!fs::is_directory(folder)) ADD_FAILURE() << "the generator's images are missing: " << folder;
    return folder;
}

std::string text(const fs::path& path) { return platform::path_text(path); }

TEST(CliNvs, WritesWhatTheGeneratorWrites) {
    TempDir out;
    const auto golden = golden_folder();
    const struct {
        const char* csv;
        // Passed on exactly as spelled, so the rows cover a lower-case 0x, a capital 0X and plain
        // decimal: 24576 is the 0x6000 in its image's name.
        const char* size;
        const char* image;
    } cases[] = {
        {"basic.csv", "0x3000", "basic-0x3000.bin"},
        {"blob.csv", "24576", "blob-0x6000.bin"},  // decimal; its file rows are found beside the CSV
        {"long-string.csv", "0X3000", "long-string-0x3000.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv);
        const auto written = out / c.image;
        const auto run = run_cli({"nvs", "--csv", text(golden / c.csv), "--size", c.size, "--out", text(written)});
        EXPECT_EQ(run.status, 0) << run.error_output;
        const auto expected = read_file(golden / c.image);
        // Two empty reads would compare equal and prove nothing, so an empty reference image ends
        // the test here.
        ASSERT_FALSE(expected.empty());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary images on a
        // mismatch.
        EXPECT_TRUE(read_file(written) == expected) << "the image differs from the generator's";
    }
}

TEST(CliNvs, WrongCommandLinesAndFaults) {
    TempDir folder;
    write_file(folder / "good.csv", "key,type,encoding,value\nf,namespace,,\nn,data,u8,1\n");
    // Differs from good.csv only in the value: 256 is one past the largest u8. The row is the
    // third line with the header counted, which is the number the message gives.
    write_file(folder / "bad.csv", "key,type,encoding,value\nf,namespace,,\nn,data,u8,256\n");
    write_file(folder / "big.csv", "f,namespace,,\nb,file,binary,big.bin\n");
    // 9000 bytes is less than 0x3000 (12288), yet cannot fit: NVS keeps one of the three 4096-byte
    // pages free, and the other two hold 126 entries of 32 bytes each, 8064 bytes in all.
    write_file(folder / "big.bin", std::string(9000, 'b'));
    const auto good = text(folder / "good.csv");
    const auto out = text(folder / "out.bin");
    const struct {
        std::vector<std::string> arguments;
        // 2 for a command line that is refused, including a size that is no multiple of 4096
        // (0x3001) or is too small (8192); 1 when the arguments are fine but reading, building or
        // writing fails.
        int status;
        // Looked for anywhere in standard error, so a row may quote just the telling part of a
        // message.
        const char* says;
    } cases[] = {
        {{"nvs", "--csv", good, "--size", "0x3000"}, 2, "缺少 --out\n用法: oriel-flint-cli nvs"},
        {{"nvs", "--csv", good, "--size", "0x3001", "--out", out},
         2,
         "nvs: 分区大小须为 4096 的倍数且不小于 0x3000: 0x3001"},
        {{"nvs", "--csv", good, "--size", "8192", "--out", out}, 2, "不小于 0x3000: 8192"},
        {{"nvs", "--csv", good, "--size", "12k", "--out", out}, 2, "不小于 0x3000: 12k"},
        {{"nvs", "--csv", good, "--size", "0x3000", "--out", out, "--force"}, 2, "多余的参数: --force\n用法:"},
        {{"nvs", "--csv", good, "--sise", "0x3000", "--out", out}, 2, "多余的参数: --sise"},
        {{"nvs", "--csv", text(folder / "bad.csv"), "--size", "0x3000", "--out", out},
         1,
         "nvs: CSV 第 3 行: \"n\" 的值 \"256\" 不是 u8 整数 (0 到 255)"},
        {{"nvs", "--csv", text(folder / "none.csv"), "--size", "0x3000", "--out", out}, 1, "nvs: 无法读取 "},
        {{"nvs", "--csv", text(folder / "big.csv"), "--size", "0x3000", "--out", out}, 1, "nvs: NVS 分区太小"},
        {{"nvs", "--csv", good, "--size", "0x3000", "--out", text(folder / "no" / "such" / "out.bin")},
         1,
         "nvs: 无法写入 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto run = run_cli(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.error_output.find(c.says), std::string::npos) << run.error_output;
    }
    // Nothing is written when the image cannot be made.
    EXPECT_FALSE(fs::exists(folder / "out.bin"));
}

}  // namespace
}  // namespace oriel::testing
