/*
 * Describes each reset as a list of modem-line levels and waits, and plays such a list on a serial
 * line. The lists are plain data built without touching the port; only play_reset changes the
 * lines, pausing through the sleep function its caller passes in.
 */
#include "device/reset.hpp"

namespace oriel::device {

namespace {

using std::chrono::milliseconds;

constexpr std::uint16_t espressif_vendor = 0x303A;

ResetStep dtr(bool level) { return {ResetStep::Line::dtr, level, {}}; }
ResetStep rts(bool level) { return {ResetStep::Line::rts, level, {}}; }
ResetStep wait(milliseconds time) { return {ResetStep::Line::wait, false, time}; }

}  // namespace

ResetKind reset_kind_for(std::optional<std::uint16_t> usb_vendor) {
    // An empty optional equals no vendor, so a port that is no USB device gets the classic reset.
    return usb_vendor == espressif_vendor ? ResetKind::usb_jtag : ResetKind::classic;
}

std::vector<ResetStep> download_reset(ResetKind kind, unsigned attempt) {
    switch (kind) {
        // Attempts 0, 1 and 2 hold IO0 low for 50, 550 and 50 ms after EN is released.
        case ResetKind::classic:
            // EN low with IO0 free, then IO0 low as EN rises, so the ROM samples it low.
            return {dtr(false), rts(true),  wait(milliseconds{100}),
                    dtr(true),  rts(false), wait(milliseconds{attempt % 2 == 0 ? 50 : 550}),
                    dtr(false)};
        case ResetKind::usb_jtag:
            return {rts(false),
                    dtr(false),
                    wait(milliseconds{100}),
                    dtr(true),
                    rts(false),
                    wait(milliseconds{100}),
                    rts(true),
                    dtr(false),
                    rts(true),
                    wait(milliseconds{100}),
                    rts(false),
                    dtr(false)};
        case ResetKind::none: return {};
    }
    return {};
}

std::vector<ResetStep> hard_reset() { return {rts(true), wait(milliseconds{100}), rts(false)}; }

bool play_reset(platform::SerialLine& line, std::span<const ResetStep> steps, const Sleep& sleep) {
    for (const ResetStep& step : steps) {
        switch (step.line) {
            case ResetStep::Line::wait: sleep(step.wait); break;
            case ResetStep::Line::dtr:
                // The first refusal ends the sequence, and lines set by earlier steps stay as they
                // are.
                if (!line.set_dtr(step.level)) return false;
                break;
            case ResetStep::Line::rts:
                if (!line.set_rts(step.level)) return false;
                break;
        }
    }
    return true;
}

}  // namespace oriel::device
