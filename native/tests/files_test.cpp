// The platform's file helpers: pieces arrive whole and in order across the
// reader's own buffer size, a reader that has seen enough stops the reading,
// and failures carry the system's text.
#include "platform/files.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using oriel::testing::TempDir;

// Bytes that show any piece lost, repeated or out of place.
std::string numbered(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + ',';
    text.resize(size);
    return text;
}

TEST(FilesTest, PiecesMakeUpTheWholeFileWhateverItsSize) {
    const TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const std::string content = numbered(size);
        oriel::testing::write_file(dir / "file", content);
        std::string gathered;
        ASSERT_TRUE(oriel::platform::read_file_pieces(dir / "file", [&](std::string_view piece) {
            EXPECT_FALSE(piece.empty());
            gathered += piece;
            return true;
        }));
        EXPECT_EQ(gathered, content);
    }
}

TEST(FilesTest, ReadingStopsWhenTheReaderHasSeenEnough) {
    const TempDir dir;
    oriel::testing::write_file(dir / "file", numbered(300000));
    int pieces = 0;
    ASSERT_TRUE(oriel::platform::read_file_pieces(dir / "file", [&](std::string_view) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);

    const auto head = oriel::platform::read_file_head(dir / "file", 70000);
    ASSERT_TRUE(head);
    EXPECT_EQ(*head, numbered(70000));
}

TEST(FilesTest, WrittenFileReadsBackAndReplacesTheOldOne) {
    const TempDir dir;
    const std::string content = numbered(100000);
    oriel::testing::write_file(dir / "file", "older and longer than nothing");
    ASSERT_TRUE(oriel::platform::write_file(dir / "file", content));
    EXPECT_EQ(oriel::platform::read_file_head(dir / "file", 1 << 20).value_or("unreadable"), content);
}

// The text is the system's; the kind says whether nothing was there.
TEST(FilesTest, FailuresCarryTheSystemsTextAndTheirKind) {
    const TempDir dir;
    const auto missing = oriel::platform::read_file_head(dir / "missing", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, oriel::ErrorKind::not_found);
    EXPECT_EQ(missing.error().text, std::generic_category().message(ENOENT));

    const auto written = oriel::platform::write_file(dir / "no-such-folder" / "file", "text");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, oriel::ErrorKind::not_found);
    EXPECT_EQ(written.error().text, std::generic_category().message(ENOENT));

    const auto folder = oriel::platform::read_file_pieces(dir.path(), [](std::string_view) { return true; });
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().kind, oriel::ErrorKind::not_found);
}

}  // namespace
