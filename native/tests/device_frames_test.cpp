/*
 * Checks the byte formats below the loader: SLIP framing in both directions, the layout of
 * requests and the parsing of responses. Framing tests push a stream through SlipReader in pieces
 * and compare the frames that come out, so the reader's state has to survive a cut at any byte.
 * Requests are compared with literal bytes after escaping, while responses are parsed from frames
 * whose escaping is already undone.
 */
#include "device/packet.hpp"
#include "device/slip.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace oriel::device {
namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::vector<Bytes> frames_of(const Bytes& stream, std::size_t piece = 1, std::size_t max_frame = 4096) {
    SlipReader reader(max_frame);
    std::vector<Bytes> frames;
    // One piece can complete several frames, so the reader is drained after each feed. The piece
    // size must not be 0, or the loop would never advance.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
        while (auto frame = reader.next_frame()) frames.push_back(*frame);
    }
    return frames;
}

TEST(SlipFrames, EscapedBytesAtEveryPositionSurviveTheRoundTrip) {
    for (const std::uint8_t special : {std::uint8_t{0xC0}, std::uint8_t{0xDB}}) {
        for (std::size_t position = 0; position < 6; ++position) {
            Bytes packet = {1, 2, 3, 4, 5, 6};
            packet[position] = special;
            Bytes stream;
            slip_encode(packet, stream);
            // One of the six bytes becomes a two-byte escape and two delimiters enclose the
            // packet: 7 + 2 = 9. The count of 0xC0 below shows that none is left inside the frame.
            EXPECT_EQ(stream.size(), packet.size() + 3);
            EXPECT_EQ(std::count(stream.begin(), stream.end(), 0xC0), 2);
            for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, stream.size()}) {
                EXPECT_EQ(frames_of(stream, piece), std::vector<Bytes>{packet})
                    << position << " in pieces of " << piece;
            }
        }
    }
}

TEST(SlipFrames, ReadsOnlyFramesOutOfWhatTheLineCarries) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> frames;
    };
    const Bytes boot = bytes("ets Jun  8 2016 00:22:57\r\n\r\nrst:0x1 (POWERON_RESET)\r\nwaiting for download\r\n");
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // A delimiter that breaks off an escape also opens the next frame: in C0 01 DB C0 04 C0 the
    // third C0 closes {4}. Bytes before the first delimiter are not decoded, so DB DD in plain
    // noise is no escape.
    const std::vector<Case> cases = {
        {"boot text before the first frame", join({boot, {0xC0, 1, 2, 0xC0}}), {{1, 2}}},
        {"frames back to back", {0xC0, 1, 0xC0, 0xC0, 2, 0xC0}, {{1}, {2}}},
        {"empty frames are no frames", {0xC0, 0xC0, 0xC0, 7, 0xC0}, {{7}}},
        {"an unknown escape drops its frame only", {0xC0, 1, 0xDB, 0x01, 2, 0xC0, 0xC0, 3, 0xC0}, {{3}}},
        {"an escape that meets the frame's end drops it", {0xC0, 1, 0xDB, 0xC0, 4, 0xC0}, {{4}}},
        {"an unfinished frame is held back", {0xC0, 1, 2, 3}, {}},
        {"noise without frames", bytes("\x55\x55\xDB\xDD hello"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(frames_of(c.stream), c.frames) << c.name;
}

TEST(SlipFrames, AFrameLongerThanTheBoundIsDroppedAndTheNextOneRead) {
    Bytes stream = {0xC0};
    stream.insert(stream.end(), 100, 0x41);
    stream.insert(stream.end(), {0xC0, 0xC0, 9, 9, 0xC0});
    // The bound counts the bytes between the delimiters: 100 exceed 64 and the frame is dropped,
    // while the five-byte stream below passes a bound of 3.
    EXPECT_EQ(frames_of(stream, 7, 64), (std::vector<Bytes>{{9, 9}}));
    // A bound of exactly the frame's size still holds it.
    EXPECT_EQ(frames_of({0xC0, 1, 2, 3, 0xC0}, 1, 3), (std::vector<Bytes>{{1, 2, 3}}));
}

TEST(Requests, HeaderChecksumAndDataAreLaidOutLittleEndianThenEscaped) {
    Bytes out;
    const Bytes data = {0xC0, 0x01};
    encode_request(Command::flash_defl_data, data, 0x12345678, out);
    // The size field says 2, the data length before escaping, though C0 goes out as DB DC. The
    // checksum is the caller's value, written as given and not computed from the data.
    const Bytes expected = {0xC0, 0x00, 0x11, 0x02, 0x00, 0x78, 0x56, 0x34, 0x12, 0xDB, 0xDC, 0x01, 0xC0};
    EXPECT_EQ(out, expected);
}

TEST(Requests, DataChecksumIsTheXorOfTheBlockSeededWithEf) {
    EXPECT_EQ(data_checksum({}), 0xEFu);
    const Bytes block = {0xEF, 0x01, 0x02};
    // EF ^ EF = 00, then 00 ^ 01 ^ 02 = 03. An empty block gives the seed itself.
    EXPECT_EQ(data_checksum(block), 0x03u);
}

TEST(Responses, AreReadWithTheirStatusAtTheEnd) {
    struct Case {
        const char* name;
        Bytes frame;
        std::optional<Response> expected;
    };
    // The size field counts what follows the eight header bytes, status included, and must match
    // exactly: two data bytes and four status bytes make 6. Of the status bytes, the first is the
    // flag and the second the reason.
    const std::vector<Case> cases = {
        {"READ_REG's value",
         {0x01, 0x0A, 4, 0, 0x83, 0x1D, 0xF0, 0x00, 0, 0, 0, 0},
         Response{0x0A, 0x00F01D83, {}, 0, 0}},
        {"data before the status",
         {0x01, 0x13, 6, 0, 0, 0, 0, 0, 'a', 'b', 0, 0, 0, 0},
         Response{0x13, 0, {'a', 'b'}, 0, 0}},
        {"a failure and its reason", {0x01, 0x11, 4, 0, 0, 0, 0, 0, 1, 0x07, 0, 0}, Response{0x11, 0, {}, 1, 0x07}},
        {"a request is no response", {0x00, 0x0A, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"size larger than the frame", {0x01, 0x0A, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"size smaller than the frame", {0x01, 0x0A, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"too short for four status bytes", {0x01, 0x0A, 2, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"shorter than a header", {0x01, 0x0A, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto response = parse_response(c.frame, 4);
        // Once both sides agree on having a value, the comparisons below can dereference them; an
        // empty pair is skipped.
        ASSERT_EQ(response.has_value(), c.expected.has_value()) << c.name;
        if (!response) continue;
        EXPECT_EQ(response->command, c.expected->command) << c.name;
        EXPECT_EQ(response->value, c.expected->value) << c.name;
        EXPECT_EQ(response->data, c.expected->data) << c.name;
        EXPECT_EQ(response->status, c.expected->status) << c.name;
        EXPECT_EQ(response->error, c.expected->error) << c.name;
    }
}

}  // namespace
}  // namespace oriel::device
