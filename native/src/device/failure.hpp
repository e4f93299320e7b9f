#pragma once

#include "device/packet.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace oriel::device {

// Why talking to a board failed; the flashing layer words it for the user.
struct Failure {
    enum class Kind {
        no_answer,             // nothing came back in time before any image was started
        connection_lost,       // the line went away, or the board fell silent, while images were written or checked
        device_error,          // the board answered a command with a failure status
        unknown_chip,          // the board answers, but is no chip this flasher writes
        cancelled,             // the job's stop was requested
        digest_mismatch,       // an image reads back differently from its file
        event_failed,          // a progress event that must be delivered was not
        unsupported,           // the loader that answers lacks the command; nothing was sent
        not_in_download_mode,  // the board never answered, and its boot text says it booted otherwise
        stub_silent,           // the flasher stub was loaded and never greeted
    };

    Kind kind = Kind::no_answer;
    Command command = Command::sync;  // device_error, unsupported: the command
    std::uint8_t status = 0;          // device_error: the board's error code
    std::size_t image = 0;            // connection_lost, digest_mismatch: the image's index
    std::uint32_t offset = 0;         // connection_lost: the flash address written up to
    std::uint32_t magic = 0;          // unknown_chip: what the magic register read
    std::string detail = {};          // the system's text for a lost line, the emitter's for an event,
                                      // the boot text's line for not_in_download_mode
};

}  // namespace oriel::device
