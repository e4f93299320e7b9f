#include "device/connect.hpp"

namespace oriel::device {

namespace {

Bytes sync_data() {
    Bytes data = {0x07, 0x07, 0x12, 0x20};
    data.insert(data.end(), 32, 0x55);
    return data;
}

// The answer's chip id sits after the flags word, the crypt count and seven key purposes.
constexpr std::size_t security_chip_id_at = 12;

}  // namespace

std::expected<void, Failure> connect(Loader& loader, const ConnectOptions& options, const Sleep& sleep,
                                     const std::stop_token& stop) {
    const Bytes sync = sync_data();
    for (unsigned attempt = 0; attempt < options.attempts; ++attempt) {
        if (stop.stop_requested()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
        // A line without modem lines cannot reset the board: SYNC may still find it waiting.
        play_reset(loader.line(), download_reset(options.reset, attempt), sleep);
        loader.discard_input();
        for (unsigned sync_try = 0; sync_try < options.syncs_per_attempt; ++sync_try) {
            if (stop.stop_requested()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
            auto answer = loader.command(Command::sync, sync, 0, options.sync_timeout);
            if (answer) {
                // The ROM answers one SYNC several times: let the rest arrive and go.
                loader.drain(milliseconds{50});
                return {};
            }
            if (answer.error().kind != Failure::Kind::no_answer) return std::unexpected(std::move(answer.error()));
        }
    }
    return std::unexpected(Failure{.kind = Failure::Kind::no_answer, .command = Command::sync});
}

std::expected<Identity, Failure> identify(Loader& loader) {
    auto magic = loader.read_reg(chip_magic_register);
    if (!magic) return std::unexpected(std::move(magic.error()));
    std::optional<ChipFacts> chip = chip_by_magic(*magic);
    if (!chip) {
        // Newer chips name themselves; the ESP32's ROM refuses the command, but it has a known magic value.
        auto info = loader.command(Command::get_security_info, {});
        if (info && info->data.size() >= security_chip_id_at + 4) {
            const auto& d = info->data;
            const std::uint32_t id =
                std::uint32_t{d[security_chip_id_at]} | std::uint32_t{d[security_chip_id_at + 1]} << 8 |
                std::uint32_t{d[security_chip_id_at + 2]} << 16 | std::uint32_t{d[security_chip_id_at + 3]} << 24;
            chip = chip_by_security_id(id);
        } else if (!info && info.error().kind == Failure::Kind::connection_lost) {
            return std::unexpected(std::move(info.error()));
        }
    }
    if (!chip) return std::unexpected(Failure{.kind = Failure::Kind::unknown_chip, .magic = *magic});
    auto word0 = loader.read_reg(chip->mac_word0);
    if (!word0) return std::unexpected(std::move(word0.error()));
    auto word1 = loader.read_reg(chip->mac_word1);
    if (!word1) return std::unexpected(std::move(word1.error()));
    return Identity{*chip, mac_text(*word0, *word1)};
}

}  // namespace oriel::device
