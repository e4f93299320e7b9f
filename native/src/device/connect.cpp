#include "device/connect.hpp"

#include "device/boot_text.hpp"

namespace oriel::device {

namespace {

// After a reset the ROM prints its boot text at once; it is read as long as it flows.
constexpr milliseconds boot_text_quiet{20};
constexpr milliseconds boot_text_limit{500};
// The ROM answers one SYNC several times; the rest are let in and dropped,
// for a short while even on a board that never stops talking.
constexpr milliseconds sync_echo_quiet{50};
constexpr milliseconds sync_echo_limit{300};

Failure cancelled() { return Failure{.kind = Failure::Kind::cancelled}; }

}  // namespace

std::expected<void, Failure> connect(Loader& loader, const ConnectOptions& options, const Sleep& sleep) {
    Request sync = request::sync();
    sync.timeout = options.sync_timeout;
    std::optional<std::string> other_boot;  // the boot line of a board that started otherwise
    bool waiting_seen = false;
    for (unsigned attempt = 0; attempt < options.attempts; ++attempt) {
        if (loader.stopped()) return std::unexpected(cancelled());
        loader.discard_input();
        loader.forget_text_between_frames();
        // A line without modem lines cannot reset the board: SYNC may still find it waiting.
        const ResetKind reset =
            options.resets.empty() ? ResetKind::none : options.resets[attempt / 2 % options.resets.size()];
        if (play_reset(loader.line(), download_reset(reset, attempt), sleep)) {
            loader.drain(boot_text_quiet, boot_text_limit);
        }
        for (unsigned sync_try = 0; sync_try < options.syncs_per_attempt; ++sync_try) {
            if (loader.stopped()) return std::unexpected(cancelled());
            auto answer = loader.command(sync);
            if (answer) {
                loader.drain(sync_echo_quiet, sync_echo_limit);
                return {};
            }
            if (answer.error().kind != Failure::Kind::no_answer) return std::unexpected(std::move(answer.error()));
        }
        // Read once the tries are over: a board reset by its port's open, or one
        // slow to print, tells how it started while SYNC waits for an answer.
        const BootText boot = read_boot_text(loader.text_between_frames());
        if (boot.waiting_for_download) waiting_seen = true;
        if (boot.boot_line && !boot.waiting_for_download) other_boot = boot.boot_line;
    }
    if (other_boot && !waiting_seen) {
        Failure failure{.kind = Failure::Kind::not_in_download_mode};
        failure.detail = std::move(*other_boot);
        return std::unexpected(std::move(failure));
    }
    return std::unexpected(Failure{.kind = Failure::Kind::no_answer, .command = Command::sync});
}

std::expected<Identity, Failure> identify(Loader& loader) {
    auto magic = loader.read_reg(chip_magic_register);
    // A ROM in secure download mode reads no register; it names itself in GET_SECURITY_INFO.
    if (!magic && magic.error().kind != Failure::Kind::device_error) return std::unexpected(std::move(magic.error()));
    const Chip* chip = magic ? chip_by_magic(*magic) : nullptr;
    std::optional<SecurityInfo> security;
    if (chip == nullptr || chip->security_chip_id) {
        // The ESP32's ROM refuses the command; every later one answers it.
        if (auto info = loader.command(request::get_security_info()); info) {
            security = read_security_info(info->data);
        } else if (info.error().kind != Failure::Kind::device_error && info.error().kind != Failure::Kind::no_answer) {
            return std::unexpected(std::move(info.error()));
        }
    }
    if (!magic) {
        if (!security || !security->secure_download_mode()) return std::unexpected(std::move(magic.error()));
        chip = security->chip_id ? chip_by_security_id(*security->chip_id) : chip_by_name("esp32s2");
        if (chip == nullptr) return std::unexpected(Failure{.kind = Failure::Kind::unknown_chip});
        return Identity{*chip, "", security};
    }
    if (security && security->chip_id) {
        if (const Chip* named = chip_by_security_id(*security->chip_id)) chip = named;
    }
    if (chip == nullptr) return std::unexpected(Failure{.kind = Failure::Kind::unknown_chip, .magic = *magic});
    auto word0 = loader.read_reg(chip->mac_word0);
    if (!word0) return std::unexpected(std::move(word0.error()));
    auto word1 = loader.read_reg(chip->mac_word1);
    if (!word1) return std::unexpected(std::move(word1.error()));
    return Identity{*chip, mac_text(*word0, *word1), security};
}

}  // namespace oriel::device
