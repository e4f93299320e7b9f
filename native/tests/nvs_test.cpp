// NVS images: byte for byte what Espressif's generator made for the same
// CSVs, and every item read back as ESP-IDF's library would find it.
#include "nvs/csv.hpp"
#include "nvs/encoding.hpp"
#include "nvs/image.hpp"
#include "support/nvs_reader.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace oriel::testing {
namespace {

namespace fs = std::filesystem;
using nvs::ItemType;

// Beside the repository in CI, beside the worktree here: never optional.
fs::path golden_folder() {
    // A function that returns a value cannot use ASSERT_*, which returns nothing, so a missing
    // folder is recorded as a failure here and the path is handed back all the same.
    const auto folder = fs::path(SOURCE_ROOT) / ".." / "shared" / "nvs-golden";
    if (!fs::is_directory(folder)) ADD_FAILURE() << "the generator's images are missing: " << folder;
    return folder;
}

// Takes three CSVs through read_csv and make_image, at the size of the generator's file, and
// compares the results. The length counts too, since pages left blank are part of an image.
TEST(NvsImage, MatchesTheGeneratorsImagesByteForByte) {
    const struct {
        const char* csv;
        const char* image;
        std::size_t size;
    } cases[] = {
        {"basic.csv", "basic-0x3000.bin", 0x3000},
        {"blob.csv", "blob-0x6000.bin", 0x6000},
        {"long-string.csv", "long-string-0x3000.bin", 0x3000},
    };
    const auto folder = golden_folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv);
        const std::string expected = read_file(folder / c.image);
        // Checked against the table as well as against the new image below: a golden file cut
        // short would otherwise set a wrong length for the loop.
        ASSERT_EQ(expected.size(), c.size) << "golden image missing or cut short";
        const auto namespaces = nvs::read_csv(folder / c.csv);
        ASSERT_TRUE(namespaces) << namespaces.error().text;
        const auto image = nvs::make_image(*namespaces, c.size);
        ASSERT_TRUE(image) << image.error().text;
        ASSERT_EQ(image->size(), expected.size());
        // Goes byte by byte so that a failure gives the offset instead of printing two binary
        // strings. The casts keep bytes from 0x80 up from showing as negative numbers where char
        // is signed.
        for (std::size_t at = 0; at < expected.size(); ++at) {
            ASSERT_EQ(static_cast<unsigned char>((*image)[at]), static_cast<unsigned char>(expected[at]))
                << "first difference at 0x" << std::hex << at;
        }
    }
}

// `bits` is the two's complement pattern in the width of the type, with the bits above it zero: an
// i8 of -128 is 0x80, not 0xFFFFFFFFFFFFFF80.
nvs::Item integer(std::string key, ItemType type, std::uint64_t bits) { return {std::move(key), type, bits, {}}; }
// The counterpart for strings and blobs, with the number left at 0. A value with zero bytes in it
// needs a std::string made with its length, or it ends at the first zero.
nvs::Item bytes(std::string key, ItemType type, std::string value) {
    return {std::move(key), type, 0, std::move(value)};
}

// Filler that shows a piece put back in the wrong place. i * 7 alone repeats after 256 bytes; i /
// 251 breaks that, so byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF = 1, and byte 4096, one page
// on, is 16.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return out;
}

// Brings namespaces into the flat form read_nvs gives, so that the two compare with ==. Order is
// kept and therefore compared; a namespace without items leaves no trace.
std::vector<ReadItem> flattened(const std::vector<nvs::Namespace>& namespaces) {
    std::vector<ReadItem> items;
    for (const auto& space : namespaces) {
        for (const auto& item : space.items) items.push_back({space.name, item});
    }
    return items;
}

TEST(NvsImage, EveryTypeAndAMultiPageBlobReadBack) {
    // The integers have all bits set, the sign bit alone, or the largest positive value. The
    // strings of 31 and 32 letters lie on either side of a 32-byte NVS entry once the closing zero
    // is added: 32 bytes fill one, 33 need a second. 10,000 bytes are more than two 4096-byte
    // pages, so that blob has to be split, and "after" shows that writing goes on properly behind
    // it.
    const std::vector<nvs::Namespace> namespaces = {
        {"numbers",
         {integer("u8", ItemType::u8, 0xFF), integer("i8", ItemType::i8, 0x80), integer("u16", ItemType::u16, 0xFFFF),
          integer("i16", ItemType::i16, 0x7FFF), integer("u32", ItemType::u32, 0xFFFFFFFF),
          integer("i32", ItemType::i32, 0x80000000), integer("u64", ItemType::u64, 0xFFFFFFFFFFFFFFFF),
          integer("i64", ItemType::i64, 0x8000000000000000), integer("zero", ItemType::u32, 0)}},
        {"texts",
         {bytes("empty", ItemType::string, ""), bytes("exact", ItemType::string, std::string(31, 's')),
          bytes("over", ItemType::string, std::string(32, 't')),
          bytes("long", ItemType::string, std::string(3000, 'x')), bytes("tiny", ItemType::blob, "\x01"),
          bytes("big", ItemType::blob, pattern(10000)), bytes("after", ItemType::blob, pattern(4000))}},
        // The same keys again in another namespace are other items.
        {"texts2", {integer("u8", ItemType::u8, 1), bytes("big", ItemType::blob, "other")}},
    };
    const auto image = nvs::make_image(namespaces, 0x8000);
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_EQ(read_nvs(*image), flattened(namespaces));
}

TEST(NvsImage, RefusesWhatDoesNotFit) {
    const std::vector<nvs::Namespace> one_item = {{"ns", {integer("k", ItemType::u8, 1)}}};
    // `says` is a part of the message, looked for anywhere in it. 0x2000 is a multiple of 4096 but
    // just two pages, one short of the least size. "sixteen_letters" has 15 bytes and passes; the
    // "!" makes it 16, so the message must name the second key. The namespace name also has 16
    // bytes and is refused even with no items. The string of 3968 letters is reported as 3969
    // bytes because its closing zero counts.
    const struct {
        std::vector<nvs::Namespace> namespaces;
        std::size_t size;
        const char* says;
    } cases[] = {
        {one_item, 0x3001, "4096 的倍数"},
        {one_item, 0x2000, "不小于 0x3000"},
        {{{"ns", {integer("sixteen_letters", ItemType::u8, 1), integer("sixteen_letters!", ItemType::u8, 1)}}},
         0x3000,
         "\"sixteen_letters!\" 须为 1 到 15 个字节"},
        {{{"a_namespace_name", {}}}, 0x3000, "命名空间 \"a_namespace_name\""},
        {{{"ns", {integer("", ItemType::u8, 1)}}}, 0x3000, "键 \"\""},
        {{{"ns", {bytes("s", ItemType::string, std::string(3968, 'x'))}}}, 0x3000, "\"s\" 太长 (3969 字节)"},
        // Two data pages and a blank one: 8,000 bytes of blob fill both and want a third.
        {{{"ns", {bytes("b", ItemType::blob, pattern(8000))}}}, 0x3000, "NVS 分区太小"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto image = nvs::make_image(c.namespaces, c.size);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().kind, ErrorKind::refused_input);
        EXPECT_NE(image.error().text.find(c.says), std::string::npos) << image.error().text;
    }
    // The longest string a page holds, and what the blank last page leaves.
    EXPECT_TRUE(nvs::make_image(
        std::vector<nvs::Namespace>{{"ns", {bytes("s", ItemType::string, std::string(3967, 'x'))}}}, 0x3000));
    // Goes with the 8,000 bytes refused above: both are below the 8192 raw bytes of two pages, but
    // headers take their share, and 7,000 still fit beside them.
    EXPECT_TRUE(
        nvs::make_image(std::vector<nvs::Namespace>{{"ns", {bytes("b", ItemType::blob, pattern(7000))}}}, 0x3000));
}

// Where `bits` is empty the text must be refused; otherwise it is the pattern cut to the type's
// width, so -128 as i8 gives 0x80. "-0" is a valid u8 because its value is in range. Hexadecimal
// is read, while spaces, a plus sign, trailing letters and a bare "0x" are refused.
TEST(NvsEncoding, IntegersAtTheirLimits) {
    const struct {
        const char* encoding;
        const char* text;
        std::optional<std::uint64_t> bits;
    } cases[] = {
        {"u8", "255", 255},
        {"u8", "256", std::nullopt},
        {"u8", "-1", std::nullopt},
        {"u8", "-0", 0},
        {"u8", "0xff", 255},
        {"i8", "-128", 0x80},
        {"i8", "127", 127},
        {"i8", "128", std::nullopt},
        {"i8", "-129", std::nullopt},
        {"u16", "65535", 65535},
        {"u16", "65536", std::nullopt},
        {"i16", "-32768", 0x8000},
        {"i16", "32768", std::nullopt},
        {"u32", "4294967295", 0xFFFFFFFF},
        {"u32", "4294967296", std::nullopt},
        {"i32", "-2147483648", 0x80000000},
        {"i32", "2147483648", std::nullopt},
        {"u64", "18446744073709551615", 0xFFFFFFFFFFFFFFFF},
        {"u64", "18446744073709551616", std::nullopt},
        {"i64", "-9223372036854775808", 0x8000000000000000},
        {"i64", "9223372036854775808", std::nullopt},
        {"i64", "-1", 0xFFFFFFFFFFFFFFFF},
        {"u32", "", std::nullopt},
        {"u32", "12a", std::nullopt},
        {"u32", " 1", std::nullopt},
        {"u32", "0x", std::nullopt},
        {"u32", "+1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.text);
        // The encoding is dereferenced unchecked, so a row may use only names that encoding_named
        // knows.
        const auto item = nvs::encode_item("k", *nvs::encoding_named(c.encoding), c.text);
        // Has to be an ASSERT: once both sides agree, an item that is there means that c.bits
        // holds a value, and the dereference below is valid.
        ASSERT_EQ(item.has_value(), c.bits.has_value()) << (item ? "" : item.error().text);
        if (item) {
            EXPECT_EQ(item->number, *c.bits);
        } else {
            EXPECT_EQ(item.error().kind, ErrorKind::refused_input);
        }
    }
}

// Hex takes digits of either case, but in pairs. Base64 may drop its padding: "TQ" gives the same
// "M" as "TQ==". Q is 010000, whose last four bits are left over and zero; R is 010001, so "TR=="
// is refused. A lone "T" has six bits, too few for a byte. Binary keeps a zero byte, and a string
// must not contain one.
TEST(NvsEncoding, BytesFromTheirTexts) {
    const struct {
        const char* encoding;
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"hex2bin", "00ff10Ab", std::string("\x00\xff\x10\xab", 4)},
        {"hex2bin", "", std::string()},
        {"hex2bin", "abc", std::nullopt},
        {"hex2bin", "zz", std::nullopt},
        {"base64", "T3JpZWwgZmxpbnQ=", std::string("Oriel flint")},
        {"base64", "TWFu", std::string("Man")},
        {"base64", "TWE=", std::string("Ma")},
        {"base64", "TQ==", std::string("M")},
        {"base64", "TQ", std::string("M")},
        {"base64", "TR==", std::nullopt},  // leftover bits set
        {"base64", "T", std::nullopt},
        {"base64", "T W=", std::nullopt},
        {"binary", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"string", "OF-1", std::string("OF-1")},
        {"string", std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.text);
        const auto item = nvs::encode_item("k", *nvs::encoding_named(c.encoding), c.text);
        ASSERT_EQ(item.has_value(), c.bytes.has_value()) << (item ? "" : item.error().text);
        if (item) {
            EXPECT_EQ(item->bytes, *c.bytes);
        }
    }
    // "blob" is an item type, which hex2bin, base64 and binary lead to, and not itself an
    // encoding.
    EXPECT_FALSE(nvs::encoding_named("u128"));
    EXPECT_FALSE(nvs::encoding_named("blob"));
}

TEST(NvsCsv, RowsAndTheirFaults) {
    TempDir folder;
    write_file(folder / "cert.bin", std::string("\x00\x01\x02", 3));
    // Mixes CRLF and LF line ends, a comment and a blank line, none of which may become an item.
    // Doubled quotes inside a quoted field stand for one, and its comma does not split it. The
    // file row's path is taken from the folder given as second argument.
    const auto good = nvs::parse_csv(
        "key,type,encoding,value\r\n"
        "# a comment\n"
        "\n"
        "f,namespace,,\n"
        "quoted,data,string,\"a,b \"\"c\"\"\"\n"
        "cert,file,binary,cert.bin\n",
        folder.path());
    ASSERT_TRUE(good) << good.error().text;
    EXPECT_EQ(flattened(*good),
              (std::vector<ReadItem>{{"f", bytes("quoted", ItemType::string, "a,b \"c\"")},
                                     {"f", bytes("cert", ItemType::blob, std::string("\x00\x01\x02", 3))}}));

    const struct {
        std::string csv;
        const char* says;
    } cases[] = {
        {"k,data,u8,1\n", "CSV 第 1 行: 第一个值之前须有 namespace 行"},
        {"n,namespace,,\nk,data,u8\n", "CSV 第 2 行: 须有 4 列"},
        {"n,namespace,,\nk,value,u8,1\n", "CSV 第 2 行: 未知的类型 \"value\""},
        {"n,namespace,,\nk,data,u9,1\n", "CSV 第 2 行: 未知的编码 \"u9\""},
        {"n,namespace,,\nk,data,u8,300\n", "CSV 第 2 行: \"k\" 的值 \"300\" 不是 u8 整数 (0 到 255)"},
        {"n,namespace,,\nk,data,string,\"open\n", "CSV 第 2 行: 引号没有闭合"},
        {"n,namespace,,\nk,file,u8,cert.bin\n", "CSV 第 2 行: file 行的编码须为"},
        {"n,namespace,,\nk,file,binary,missing.bin\n", "CSV 第 2 行: 无法读取文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv);
        const auto read = nvs::parse_csv(c.csv, folder.path());
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().text.find(c.says), std::string::npos) << read.error().text;
    }
}

}  // namespace
}  // namespace oriel::testing
