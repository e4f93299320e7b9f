#include <windows.h>

#include "platform/serial_line.hpp"
#include "platform/utf16.hpp"
#include "platform/windows/owned_handle.hpp"

#include <algorithm>
#include <utility>

namespace oriel::platform {

namespace {

using windows::error_of;

class WindowsSerialLine final : public SerialLine {
public:
    explicit WindowsSerialLine(windows::OwnedHandle handle) : handle_(std::move(handle)) {}

    // One WriteFile may take only part of the bytes, so the rest goes round again: of 100 bytes
    // with 60 written, the next call gets the last 40.
    Result<void> write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
                return fail(error_of(GetLastError()));
            }
            // A timed-out write still reports success, with a count of zero; without this check
            // the loop could spin forever.
            if (written == 0) return fail(error_of(ERROR_TIMEOUT));
            bytes = bytes.subspan(written);
        }
        return {};
    }

    // May give fewer bytes than `into` holds. Running out of time is a success with a count of
    // zero, not an error.
    Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        if (auto set = set_read_timeout(timeout); !set) return fail(std::move(set.error()));
        DWORD got = 0;
        if (!ReadFile(handle_.get(), into.data(), static_cast<DWORD>(into.size()), &got, nullptr)) {
            return fail(error_of(GetLastError()));
        }
        return got;
    }

    Result<void> set_baud(std::uint32_t baud) override {
        // Starts from the port's current settings, so that only the speed changes.
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (!GetCommState(handle_.get(), &dcb)) return fail(error_of(GetLastError()));
        dcb.BaudRate = baud;
        if (!SetCommState(handle_.get(), &dcb)) return fail(error_of(GetLastError()));
        return {};
    }

    // SetCommState's own answer, then the rate in use put back: the rates a
    // driver lists in its properties are not all it takes (wine lists none
    // above 115200 and sets 921600).
    Result<void> check_baud(std::uint32_t baud) override {
        if (baud == 0) return fail(ErrorKind::refused_input, "unsupported baud rate 0");
        DCB running{};
        running.DCBlength = sizeof(running);
        if (!GetCommState(handle_.get(), &running)) return fail(error_of(GetLastError()));
        DCB asked = running;
        asked.BaudRate = baud;
        if (!SetCommState(handle_.get(), &asked)) {
            return fail(ErrorKind::refused_input,
                        "unsupported baud rate " + std::to_string(baud) + ": " + error_of(GetLastError()).text);
        }
        if (!SetCommState(handle_.get(), &running)) return fail(error_of(GetLastError()));
        return {};
    }

    Result<void> set_dtr(bool level) override {
        if (auto set = escape(level ? SETDTR : CLRDTR); !set) return set;
        dtr_ = level;
        return {};
    }
    // usbser.sys (the chips' own USB port) passes the line state on only when
    // DTR is written: DTR is written again, unchanged, after RTS.
    Result<void> set_rts(bool level) override {
        if (auto set = escape(level ? SETRTS : CLRRTS); !set) return set;
        return set_dtr(dtr_);
    }

    Result<void> set_lines(bool dtr, bool rts) override {
        if (auto set = escape(rts ? SETRTS : CLRRTS); !set) return set;
        return set_dtr(dtr);
    }

    void discard_input() override { PurgeComm(handle_.get(), PURGE_RXCLEAR); }

private:
    Result<void> escape(DWORD function) {
        if (!EscapeCommFunction(handle_.get(), function)) return fail(error_of(GetLastError()));
        return {};
    }

    // Return as soon as any byte is there, or after `timeout` with none.
    Result<void> set_read_timeout(std::chrono::milliseconds timeout) {
        // A timeout of zero or less becomes 1 ms, which differs from the initial read_timeout_ of
        // 0, so even then a first read sets the limits.
        const auto wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
        if (wait == read_timeout_) return {};
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = wait;
        // SetCommTimeouts replaces all limits together, so the 5 seconds for writes must be given
        // along with the read limit.
        timeouts.WriteTotalTimeoutConstant = 5000;
        if (!SetCommTimeouts(handle_.get(), &timeouts)) return fail(error_of(GetLastError()));
        // Stored only after success: a refused limit is tried again by the next read.
        read_timeout_ = wait;
        return {};
    }

    windows::OwnedHandle handle_;
    DWORD read_timeout_ = 0;
    bool dtr_ = false;  // opened with DTR off
};

}  // namespace

bool serial_lines_change_together() { return false; }

Result<std::unique_ptr<SerialLine>> open_serial_line(const std::string& name, std::uint32_t baud) {
    // The device namespace reaches COM10 and above, which the plain name does not.
    const std::wstring path = L"\\\\.\\" + windows::to_utf16(name);
    // No sharing: the port is this job's alone.
    windows::OwnedHandle owned(
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!owned) return fail(error_of(GetLastError()));
    // Kept for the setup below, as `owned` passes the handle to `line`, which closes it on the
    // early returns.
    HANDLE handle = owned.get();
    auto line = std::make_unique<WindowsSerialLine>(std::move(owned));
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle, &dcb)) return fail(error_of(GetLastError()));
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Both lines start released: a board wired for auto-reset stays running until the reset sequence.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!SetCommState(handle, &dcb)) return fail(error_of(GetLastError()));
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return line;
}

}  // namespace oriel::platform
