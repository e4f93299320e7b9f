/*
 * Drives the resets, connect(), identify() and Loader over a line double instead of a board. The
 * double records each change of the modem lines and each request, and a callback in "answer" plays
 * the board's side. Reset waits run on the double's own clock through line.sleep(), which is why
 * the tests can demand exact milliseconds. Waits for an answer do not move that clock, so the
 * tests keep the SYNC timeout at 5 ms. The callback has to be in place before the loader sends
 * anything, and the line must outlive the loader that refers to it.
 */
#include "device/connect.hpp"
#include "device/loader.hpp"
#include "device/reset.hpp"
#include "support/serial_line_double.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace oriel::device {
namespace {

using namespace std::chrono_literals;
using testing::SerialLineDouble;
using Change = SerialLineDouble::Change;

// A board that, once it has answered SYNC, never stops sending bytes that are no frame.
class ChatteringLine : public SerialLineDouble {
public:
    bool chattering = false;
    Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        // Queued answers go out before any chatter, so a frame is not broken up by it. The chatter
        // starts only once the queue is empty.
        if (!incoming.empty() || !chattering) return SerialLineDouble::read(into, timeout);
        // A short real pause: without it the reader would spin through endless bytes while its
        // timeout runs.
        std::this_thread::sleep_for(1ms);
        // first(16) requires a buffer of at least 16 bytes; with a shorter one it would be
        // undefined.
        std::ranges::fill(into.first(16), 'x');
        return 16;
    }
};

// Short SYNC waits: the line double answers at once or never.
ConnectOptions quick(ResetKind reset) { return {.resets = {reset}, .sync_timeout = 5ms}; }

// The callback keeps a reference to the line that stores it, so the line must stay where it is
// while the callback is in use.
void answer_sync(SerialLineDouble& line) {
    line.answer = [&line](const Bytes& request) {
        // Byte 1 of a request is the command, and 0x08 is SYNC. Other commands get no answer from
        // this board.
        if (request.at(1) == 0x08) {
            // One SYNC is answered eight times, as the ROM does it. connect() needs only one of
            // the answers and has to clear away the others.
            for (int i = 0; i < 8; ++i) line.respond(0x08, 0x20120707);
        }
    };
}

TEST(Reset, ClassicPullsEnLowThenHoldsIo0LowAsEnRises) {
    SerialLineDouble line;
    ASSERT_TRUE(play_reset(line, download_reset(ResetKind::classic, 0), line.sleep()));
    // A change is its time, the line and whether it is asserted: 'D' is DTR, which pulls IO0 low,
    // and 'R' is RTS, which pulls EN low. At 100 ms IO0 goes low before EN is released, because
    // the chip reads IO0 as it leaves reset. In the other order it could start its app.
    const std::vector<Change> expected = {
        {0ms, 'D', false}, {0ms, 'R', true}, {100ms, 'D', true}, {100ms, 'R', false}, {150ms, 'D', false}};
    EXPECT_EQ(line.changes, expected);

    // Every other attempt holds IO0 for 550 ms, for boards whose EN rises slowly.
    SerialLineDouble slow;
    // The attempt number selects the hold: attempt 0 lets go of IO0 at 100 + 50 = 150 ms, attempt
    // 1 at 100 + 550 = 650 ms.
    play_reset(slow, download_reset(ResetKind::classic, 1), slow.sleep());
    EXPECT_EQ(slow.changes.back(), (Change{650ms, 'D', false}));
}

TEST(Reset, UsbSerialJtagSequence) {
    SerialLineDouble line;
    ASSERT_TRUE(play_reset(line, download_reset(ResetKind::usb_jtag, 0), line.sleep()));
    // RTS is set again at 100 ms and 200 ms without a new value. Windows' USB serial driver passes
    // a DTR change on only together with RTS, so these repeats are part of the sequence and not to
    // be dropped.
    const std::vector<Change> expected = {{0ms, 'R', false},   {0ms, 'D', false},   {100ms, 'D', true},
                                          {100ms, 'R', false}, {200ms, 'R', true},  {200ms, 'D', false},
                                          {200ms, 'R', true},  {300ms, 'R', false}, {300ms, 'D', false}};
    EXPECT_EQ(line.changes, expected);
}

TEST(Reset, HardResetPulsesEnForAHundredMilliseconds) {
    SerialLineDouble line;
    // Starting the clock at 1000 ms shows that the pulse is timed from the call. No 'D' may appear
    // in the record: a board whose IO0 is held low would enter download mode instead of its app.
    line.now = 1000ms;
    ASSERT_TRUE(play_reset(line, hard_reset(), line.sleep()));
    const std::vector<Change> expected = {{1000ms, 'R', true}, {1100ms, 'R', false}};
    EXPECT_EQ(line.changes, expected);
}

TEST(Reset, TightSetsBothLinesAtOnce) {
    SerialLineDouble line;
    ASSERT_TRUE(play_reset(line, download_reset(ResetKind::tight, 1), line.sleep()));
    // Small letters stand for both lines set in one step, so they come in pairs with the same
    // time. EN is low from 0 ms; at 100 ms IO0 goes low just as EN rises, and attempt 1 holds it
    // for 550 ms, up to 650 ms. The last change releases DTR once more by itself.
    const std::vector<Change> expected = {{0ms, 'd', false},   {0ms, 'r', false},   {0ms, 'd', true},
                                          {0ms, 'r', true},    {0ms, 'd', false},   {0ms, 'r', true},
                                          {100ms, 'd', true},  {100ms, 'r', false}, {650ms, 'd', false},
                                          {650ms, 'r', false}, {650ms, 'D', false}};
    EXPECT_EQ(line.changes, expected);
}

TEST(Reset, ThePortDecidesWhichResetsAreTried) {
    struct Case {
        const char* what;
        std::optional<std::uint16_t> vendor, product;
        // True if the port can change both lines in one step. The tight reset needs that, so a
        // bridge without it gets only the classic one; the USB-Serial/JTAG port gets its own reset
        // either way.
        bool together;
        std::vector<ResetKind> resets;
    };
    const std::vector<Case> cases = {
        {"USB-Serial/JTAG", 0x303A, 0x1001, true, {ResetKind::usb_jtag}},
        {"USB-Serial/JTAG on Windows", 0x303A, 0x1001, false, {ResetKind::usb_jtag}},
        // The S2's USB-OTG CDC is Espressif's too, but not the USB-Serial/JTAG port.
        {"Espressif's USB-OTG", 0x303A, 0x0002, true, {ResetKind::tight, ResetKind::classic}},
        {"a CP210x bridge", 0x10C4, 0xEA60, true, {ResetKind::tight, ResetKind::classic}},
        {"a bridge where the lines change one by one", 0x1A86, 0x7523, false, {ResetKind::classic}},
        {"no USB device", std::nullopt, std::nullopt, true, {ResetKind::tight, ResetKind::classic}},
    };
    for (const Case& c : cases) EXPECT_EQ(download_resets(c.vendor, c.product, c.together), c.resets) << c.what;
    // An empty sequence leaves the lines alone, for a board that is already in download mode.
    EXPECT_TRUE(download_reset(ResetKind::none, 0).empty());
}

TEST(Connect, TriesEachResetTwiceInTurn) {
    SerialLineDouble line;
    Loader loader(line);
    // With two kinds and five attempts the order is tight, tight, classic, classic, tight.
    // Changing kind on every attempt would tie each kind to one parity, and so tight would only
    // ever get the short hold.
    const auto result = connect(
        loader, {.resets = {ResetKind::tight, ResetKind::classic}, .attempts = 5, .sync_timeout = 5ms}, line.sleep());
    ASSERT_FALSE(result);
    // Two attempts of each, the second holding IO0 longer: as if played one after the other.
    SerialLineDouble expected;
    const std::vector<ResetKind> order = {ResetKind::tight, ResetKind::tight, ResetKind::classic, ResetKind::classic,
                                          ResetKind::tight};
    for (unsigned attempt = 0; attempt < order.size(); ++attempt) {
        // The running attempt number is passed on, not one counted for each kind, since its parity
        // selects the hold.
        play_reset(expected, download_reset(order[attempt], attempt), expected.sleep());
    }
    // The times are compared as well, so connect() may add no waits of its own to the double's
    // clock between two resets.
    EXPECT_EQ(line.changes, expected.changes);
}

TEST(Connect, ALineWithoutModemLinesGoesOnToSync) {
    SerialLineDouble line;
    // The lines cannot be set here, yet this must not end the connect: SYNC still works if the
    // board is already waiting for it.
    line.has_modem_lines = false;
    answer_sync(line);
    Loader loader(line);
    ASSERT_TRUE(connect(loader, quick(ResetKind::classic), line.sleep()));
    EXPECT_TRUE(line.changes.empty());
    EXPECT_EQ(line.now, 0ms) << "no reset waits on a line that cannot reset";
    EXPECT_EQ(line.commands(), std::vector<std::uint8_t>{0x08});
}

TEST(Connect, SkipsBootTextAndFindsTheAnswerOfALaterSync) {
    SerialLineDouble line;
    int syncs = 0;
    line.answer = [&](const Bytes& request) {
        if (request.at(1) != 0x08) return;
        // The board comes up late: the first two SYNCs go unanswered.
        if (++syncs < 3) return;
        line.queue("ets Jun  8 2016 00:22:57\r\nwaiting for download\r\n");
        for (int i = 0; i < 8; ++i) line.respond(0x08, 0x20120707);
    };
    Loader loader(line);
    ASSERT_TRUE(connect(loader, quick(ResetKind::classic), line.sleep()));
    // Three SYNCs are fewer than the five of one attempt, so the board is found without a second
    // reset.
    EXPECT_EQ(syncs, 3);
    EXPECT_TRUE(line.incoming.empty()) << "the other SYNC answers are drained";
}

TEST(Connect, ASilentBoardIsNoAnswerAfterEveryAttempt) {
    SerialLineDouble line;
    Loader loader(line);
    const auto result = connect(loader, quick(ResetKind::classic), line.sleep());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::no_answer);
    // Seven attempts by default with five SYNCs in each: 35 requests.
    EXPECT_EQ(line.requests.size(), 7u * 5u);
    // Each attempt resets the board again, alternating the short and the long hold.
    EXPECT_EQ(std::ranges::count(line.changes, 'R', &Change::line), 7 * 2);
    // Attempts 0, 2, 4 and 6 take 150 ms each and attempts 1, 3 and 5 take 650 ms: 600 + 1950 =
    // 2550 ms.
    EXPECT_EQ(line.now, 4 * 150ms + 3 * 650ms);
}

TEST(Connect, StopsWhenCancelled) {
    SerialLineDouble line;
    std::stop_source stop;
    // The stop comes before the loader exists, so connect() has to look at the token before it
    // sends its first SYNC.
    stop.request_stop();
    Loader loader(line, stop.get_token());
    const auto result = connect(loader, quick(ResetKind::none), line.sleep());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::cancelled);
    EXPECT_TRUE(line.requests.empty());
}

TEST(Connect, ABoardThatChattersAfterSyncIsLeftTalking) {
    ChatteringLine line;
    line.answer = [&line](const Bytes& request) {
        if (request.at(1) != 0x08) return;
        for (int i = 0; i < 8; ++i) line.respond(0x08, 0x20120707);
        // Set only after the eight answers are queued, so the chatter follows them and meets
        // connect() while it drains.
        line.chattering = true;
    };
    Loader loader(line);
    // The drain needs a limit of its own. If it waited for silence, connect() would never return
    // on this board.
    ASSERT_TRUE(connect(loader, quick(ResetKind::none), line.sleep()));
    // Its next answer is still found between the chatter.
    line.answer = [&line](const Bytes& request) { line.respond(request.at(1), 0x00F01D83); };
    const auto magic = loader.read_reg(chip_magic_register);
    ASSERT_TRUE(magic);
    EXPECT_EQ(*magic, 0x00F01D83u);
}

TEST(Connect, ABoardThatBootedOtherwiseSaysSoInsteadOfNoAnswer) {
    struct Case {
        const char* what;
        std::string boot_text;
        Failure::Kind kind;
        // The board's own boot line without its line end, given only if the board started
        // something other than the download mode; otherwise empty.
        std::string detail;
    };
    // In the second row 4000 bytes follow the boot line, which must still be reported: keeping
    // just the latest output would lose it. The third row boots into download mode, so its silence
    // stays a plain no_answer.
    const std::vector<Case> cases = {
        {"booted its app",
         "ets Jun  8 2016 00:22:57\r\n\r\nrst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\r\n",
         Failure::Kind::not_in_download_mode, "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)"},
        {"booted its app, which goes on printing",
         "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\r\n" + std::string(4000, 'x') + "\r\n",
         Failure::Kind::not_in_download_mode, "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)"},
        {"waits, but is silent",
         "rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))\r\nwaiting for download\r\n",
         Failure::Kind::no_answer, ""},
        {"prints nothing", "", Failure::Kind::no_answer, ""},
    };
    for (const Case& c : cases) {
        SerialLineDouble line;
        line.boot_text = c.boot_text;
        Loader loader(line);
        const auto result =
            connect(loader, {.resets = {ResetKind::classic}, .attempts = 2, .sync_timeout = 5ms}, line.sleep());
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().kind, c.kind) << c.what;
        EXPECT_EQ(result.error().detail, c.detail) << c.what;
    }
}

TEST(Connect, ACancelEndsAWaitForAnAnswerAtOnce) {
    SerialLineDouble line;  // never answers
    std::stop_source stop;
    Loader loader(line, stop.get_token());
    // Declared after "stop" and the loader, so it is joined before either is destroyed; its thread
    // holds a reference to "stop".
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    // An erase of 4 MiB may take two minutes; the cancel does not wait for it.
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        loader.command(request::flash_defl_begin(*chip_by_name("esp32"), rom_loader, 4 * 1024 * 1024, 4096, 0x400, 0));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::cancelled);
    // The request's own timeout is 120 s. A limit of 30 s tells the two endings apart and still
    // leaves a slow machine plenty of room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "ended by the cancel, not by the timeout";
}

TEST(Identify, ChipByMagicOrSecurityInfoAndMacFromEfuse) {
    struct Case {
        std::uint32_t magic;
        std::optional<std::uint32_t> security_id;  // answered to GET_SECURITY_INFO, else refused
        std::uint32_t mac0_at, mac1_at;
        const char* chip;
    };
    const std::vector<Case> cases = {
        {0x00F01D83, std::nullopt, 0x3FF5A004, 0x3FF5A008, "ESP32"},
        {0x000007C6, std::nullopt, 0x3F41A044, 0x3F41A048, "ESP32-S2"},
        // A ROM that answers without a chip id is still known by its magic value.
        {0x00000009, std::nullopt, 0x60007044, 0x60007048, "ESP32-S3"},
        {0x4361606F, std::nullopt, 0x60008844, 0x60008848, "ESP32-C3"},
        {0x7C41A06F, 12, 0x60008840, 0x60008844, "ESP32-C2"},
        {0x5FD1406F, 23, 0x600B4844, 0x600B4848, "ESP32-C5"},
        {0x2CE0806F, 13, 0x600B0844, 0x600B0848, "ESP32-C6"},
        {0xD7B73E80, 16, 0x600B0844, 0x600B0848, "ESP32-H2"},
        // The P4 reads 0 where its magic is; only its chip id names it.
        {0x00000000, 18, 0x5012D044, 0x5012D048, "ESP32-P4"},
        // The chip id outranks a magic value of another chip, and names a chip whose magic is unknown.
        {0x00000009, 5, 0x60008844, 0x60008848, "ESP32-C3"},
        {0x12345678, 13, 0x600B0844, 0x600B0848, "ESP32-C6"},
    };
    for (const Case& c : cases) {
        SerialLineDouble line;
        bool asked_security = false;
        line.answer = [&](const Bytes& request) {
            const std::uint8_t command = request.at(1);
            if (command == 0x14) {
                asked_security = true;
                // A refusal: no data, status 1 and reason 5. identify() must then go by the magic
                // value rather than give up.
                if (!c.security_id) return line.respond(command, 0, {}, 1, 5);
                Bytes info(20, 0);
                // The chip id is a word at byte 12 of the 20. Only its low byte is filled in, so
                // ids in the table must stay below 256.
                info[12] = static_cast<std::uint8_t>(*c.security_id);
                return line.respond(command, 0, info);
            }
            // The first data word of READ_REG is the address it asks for.
            const std::uint32_t address = testing::word_at(request, 0);
            // An address that is none of the three reads as 0xDEADBEEF, so a MAC taken from a
            // wrong register shows up in the comparison below.
            const std::uint32_t value = address == chip_magic_register ? c.magic
                                        : address == c.mac0_at         ? 0x6B0C2A1F
                                        : address == c.mac1_at         ? 0xFFFF5C1E
                                                                       : 0xDEADBEEF;
            line.respond(command, value);
        };
        Loader loader(line);
        const auto identity = identify(loader);
        ASSERT_TRUE(identity) << c.chip;
        EXPECT_EQ(identity->chip.name, c.chip);
        // The low half of the second word comes first, 0x5C1E, and then the first word,
        // 0x6B0C2A1F, from its highest byte down. The 0xFFFF in the upper half of the second word
        // is no part of the address and must be cut off.
        EXPECT_EQ(identity->mac, "5c:1e:6b:0c:2a:1f") << c.chip;
        // The ESP32's ROM lacks the command and the S2's answer has no chip id: neither is asked.
        const bool named_by_magic = std::string_view(c.chip) == "ESP32" || std::string_view(c.chip) == "ESP32-S2";
        EXPECT_EQ(asked_security, !named_by_magic) << c.chip;
    }
}

TEST(Identify, AChipNeitherTheMagicNorTheSecurityInfoNamesIsUnknown) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> security_id;
    };
    for (const Case& c : {Case{"refused", std::nullopt}, Case{"an id of no chip", 77}}) {
        SerialLineDouble line;
        line.answer = [&](const Bytes& request) {
            // Every register reads 0x12345678, a magic value of no chip, so only the security info
            // could still name one.
            if (request.at(1) != 0x14) return line.respond(request.at(1), 0x12345678);
            if (!c.security_id) return line.respond(0x14, 0, {}, 1, 5);
            Bytes info(20, 0);
            info[12] = static_cast<std::uint8_t>(*c.security_id);
            line.respond(0x14, 0, info);
        };
        Loader loader(line);
        const auto identity = identify(loader);
        ASSERT_FALSE(identity) << c.what;
        EXPECT_EQ(identity.error().kind, Failure::Kind::unknown_chip) << c.what;
        // The error carries the magic value even if the board did give an id, so that an unknown
        // chip can be reported by it.
        EXPECT_EQ(identity.error().magic, 0x12345678u) << c.what;
    }
}

TEST(Loader, AFailureStatusNamesTheCommandAndTheReasonAndOtherAnswersAreSkipped) {
    SerialLineDouble line;
    line.answer = [&](const Bytes& request) {
        // An answer to another command is passed over, not taken for a failure or for the awaited
        // one; after a connect such stragglers are normal.
        line.respond(0x08, 0x20120707);  // a late SYNC answer first
        line.respond(request.at(1), 0, {}, 1, 0x06);
    };
    Loader loader(line);
    const auto result = loader.command(request::spi_attach(rom_loader));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::device_error);
    EXPECT_EQ(result.error().command, Command::spi_attach);
    // The reason byte, 0x06, is what gets reported, not the 1 in front of it that only marks the
    // failure.
    EXPECT_EQ(result.error().status, 0x06);
}

TEST(Loader, ALineThatFailsIsALostConnection) {
    SerialLineDouble line;
    // A line that fails is told apart from a board that is silent: the kind is connection_lost,
    // not no_answer, and the system's own message is kept as the detail.
    line.gone = true;
    Loader loader(line);
    const auto result = loader.read_reg(chip_magic_register);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::Kind::connection_lost);
    EXPECT_EQ(result.error().detail, "Input/output error");
}

}  // namespace
}  // namespace oriel::device
