#include "device/reset.hpp"

namespace oriel::device {

namespace {

using std::chrono::milliseconds;

constexpr std::uint16_t espressif_vendor = 0x303A;
constexpr std::uint16_t usb_serial_jtag_product = 0x1001;

ResetStep dtr(bool level) { return {.line = ResetStep::Line::dtr, .level = level}; }
ResetStep rts(bool level) { return {.line = ResetStep::Line::rts, .level = level}; }
ResetStep both(bool dtr_level, bool rts_level) {
    return {.line = ResetStep::Line::both, .level = dtr_level, .rts = rts_level};
}
ResetStep wait(milliseconds time) { return {.line = ResetStep::Line::wait, .wait = time}; }

// How long IO0 is held low after EN rises: longer every other attempt.
milliseconds io0_hold(unsigned attempt) { return milliseconds{attempt % 2 == 0 ? 50 : 550}; }

}  // namespace

std::vector<ResetKind> download_resets(std::optional<std::uint16_t> usb_vendor,
                                       std::optional<std::uint16_t> usb_product, bool lines_change_together) {
    if (usb_vendor == espressif_vendor && usb_product == usb_serial_jtag_product) return {ResetKind::usb_jtag};
    if (lines_change_together) return {ResetKind::tight, ResetKind::classic};
    return {ResetKind::classic};
}

std::vector<ResetStep> download_reset(ResetKind kind, unsigned attempt) {
    switch (kind) {
        case ResetKind::classic:
            // EN low with IO0 free, then IO0 low as EN rises, so the ROM samples it low.
            return {dtr(false), rts(true), wait(milliseconds{100}), dtr(true), rts(false), wait(io0_hold(attempt)),
                    dtr(false)};
        case ResetKind::tight:
            // The same, with no instant where the two lines disagree by accident.
            return {both(false, false), both(true, true),        both(false, true),  wait(milliseconds{100}),
                    both(true, false),  wait(io0_hold(attempt)), both(false, false), dtr(false)};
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
                if (!line.set_dtr(step.level)) return false;
                break;
            case ResetStep::Line::rts:
                if (!line.set_rts(step.level)) return false;
                break;
            case ResetStep::Line::both:
                if (!line.set_lines(step.level, step.rts)) return false;
                break;
        }
    }
    return true;
}

}  // namespace oriel::device
