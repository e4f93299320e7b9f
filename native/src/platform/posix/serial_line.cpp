/*
 * Drives a serial port through termios, poll and modem-line ioctls. open_serial_line turns the
 * rate into a termios code, opens and claims the device, sets it raw, then hands over a
 * PosixSerialLine that owns the descriptor. That descriptor is non-blocking, so write and read do
 * their waiting in poll, where a time limit can apply. Rates pass through speed_of before any
 * device call, and failed system calls come back as errors made from errno.
 */
#include "platform/serial_line.hpp"

#include "platform/posix/error_text.hpp"
#include "platform/posix/owned_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace oriel::platform {

namespace {

using posix::error_of;

// termios takes speed codes, not plain numbers, so a rate must match an entry exactly: 9600 gives
// B9600, 9601 is refused as input.
Result<speed_t> speed_of(std::uint32_t baud) {
    static constexpr std::array<std::pair<std::uint32_t, speed_t>, 16> speeds = {{
        {9600, B9600},
        {19200, B19200},
        {38400, B38400},
        {57600, B57600},
        {115200, B115200},
        {230400, B230400},
        {460800, B460800},
        {500000, B500000},
        {576000, B576000},
        {921600, B921600},
        {1000000, B1000000},
        {1152000, B1152000},
        {1500000, B1500000},
        {2000000, B2000000},
        {2500000, B2500000},
        {3000000, B3000000},
    }};
    for (const auto& [rate, speed] : speeds) {
        if (rate == baud) return speed;
    }
    return fail(ErrorKind::refused_input, "unsupported baud rate " + std::to_string(baud));
}

class PosixSerialLine final : public SerialLine {
public:
    explicit PosixSerialLine(posix::OwnedFd fd) : fd_(std::move(fd)) {}

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        // The driver may take only part: if 60 of 100 bytes go, the span shrinks to the last 40
        // and the loop tries again. An empty span succeeds without a call.
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
            if (written > 0) {
                bytes = bytes.subspan(static_cast<std::size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno != EAGAIN) return fail(error_of(errno));
            // The driver's buffer is full: wait for room, but not for ever.
            pollfd room{fd_.get(), POLLOUT, 0};
            // Five seconds bound one wait, not the whole write: each retry that finds the buffer
            // full again starts a new wait.
            const int ready = ::poll(&room, 1, 5000);
            if (ready == 0) return fail(error_of(ETIMEDOUT));
            if (ready < 0 && errno != EINTR) return fail(error_of(errno));
            if (ready > 0 && (room.revents & (POLLERR | POLLHUP)) != 0) return fail(error_of(EIO));
        }
        return {};
    }

    Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        pollfd incoming{fd_.get(), POLLIN, 0};
        int ready = 0;
        // A signal restarts the wait with the full timeout, so interruptions can stretch it.
        do {
            ready = ::poll(&incoming, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return fail(error_of(errno));
        if (ready == 0) return 0;
        const ssize_t got = ::read(fd_.get(), into.data(), into.size());
        if (got > 0) return static_cast<std::size_t>(got);
        // The bytes poll announced may be gone by now, or a signal came first; both count as
        // nothing received, not as a lost line.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        // Readable with nothing to read, or EIO: the other end is gone.
        return fail(error_of(got < 0 ? errno : EIO));
    }

    Result<void> set_baud(std::uint32_t baud) override {
        const auto speed = speed_of(baud);
        if (!speed) return fail(speed.error());
        termios settings{};
        if (::tcgetattr(fd_.get(), &settings) != 0) return fail(error_of(errno));
        ::cfsetispeed(&settings, *speed);
        ::cfsetospeed(&settings, *speed);
        // TCSADRAIN lets bytes already written leave at the old rate before the new one takes
        // hold.
        if (::tcsetattr(fd_.get(), TCSADRAIN, &settings) != 0) return fail(error_of(errno));
        return {};
    }

    // Set and read back, then put back: a driver that cannot take the rate
    // either refuses it or keeps another, which the read-back shows.
    Result<void> check_baud(std::uint32_t baud) override {
        const auto speed = speed_of(baud);
        if (!speed) return fail(speed.error());
        termios running{};
        if (::tcgetattr(fd_.get(), &running) != 0) return fail(error_of(errno));
        termios asked = running;
        ::cfsetispeed(&asked, *speed);
        ::cfsetospeed(&asked, *speed);
        if (::tcsetattr(fd_.get(), TCSANOW, &asked) != 0) {
            const int error = errno;
            if (error == EINVAL) return fail(ErrorKind::refused_input, "unsupported baud rate " + std::to_string(baud));
            return fail(error_of(error));
        }
        termios taken{};
        const bool read = ::tcgetattr(fd_.get(), &taken) == 0;
        // Saved here because restoring the settings below may overwrite errno.
        const int read_error = errno;
        // The old settings go back before the read-back is judged, so a failed or differing
        // read-back doesn't leave the asked rate set.
        if (::tcsetattr(fd_.get(), TCSANOW, &running) != 0) return fail(error_of(errno));
        if (!read) return fail(error_of(read_error));
        if (::cfgetospeed(&taken) != *speed) {
            return fail(ErrorKind::refused_input, "the driver keeps another rate than " + std::to_string(baud));
        }
        return {};
    }

    Result<void> set_dtr(bool level) override { return modem_line(TIOCM_DTR, level); }
    Result<void> set_rts(bool level) override { return modem_line(TIOCM_RTS, level); }

    Result<void> set_lines(bool dtr, bool rts) override {
        int lines = 0;
        if (::ioctl(fd_.get(), TIOCMGET, &lines) != 0) return fail(error_of(errno));
        // Clears both bits, then sets the wanted ones, keeping the other modem bits as read. With
        // dtr true and rts false, DTR ends set and RTS clear, in a single TIOCMSET.
        lines = (lines & ~(TIOCM_DTR | TIOCM_RTS)) | (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        if (::ioctl(fd_.get(), TIOCMSET, &lines) != 0) return fail(error_of(errno));
        return {};
    }

    void discard_input() override { ::tcflush(fd_.get(), TCIFLUSH); }

private:
    Result<void> modem_line(int line, bool level) {
        // TIOCMBIS raises and TIOCMBIC drops just the bits in `line`, so the other modem line
        // needs no reading first.
        if (::ioctl(fd_.get(), level ? TIOCMBIS : TIOCMBIC, &line) != 0) return fail(error_of(errno));
        return {};
    }

    posix::OwnedFd fd_;
};

}  // namespace

bool serial_lines_change_together() { return true; }

Result<std::unique_ptr<SerialLine>> open_serial_line(const std::string& name, std::uint32_t baud) {
    // Checked before the open, so an unsupported rate never touches the device.
    const auto speed = speed_of(baud);
    if (!speed) return fail(speed.error());
    // O_NONBLOCK keeps the open from waiting for a carrier, and stays on for the poll-based reads
    // and writes.
    posix::OwnedFd owned(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!owned) return fail(error_of(errno));
    // Taken before the move empties `owned`. From then on `line` owns the descriptor, and each
    // early return below closes it.
    const int fd = owned.get();
    auto line = std::make_unique<PosixSerialLine>(std::move(owned));
    // Nobody else may open the port while a job holds it (root excepted: the kernel lets it through).
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(error_of(errno));
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return fail(error_of(errno));
    ::cfmakeraw(&settings);
    // CSIZE is a mask over all size bits, so it must be cleared before CS8 is set.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    // CLOCAL ignores the carrier line; CREAD turns the receiver on.
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero, a read returns at once with whatever is there; the waiting is left to
    // poll.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) return fail(error_of(errno));
    ::tcflush(fd, TCIOFLUSH);
    return line;
}

}  // namespace oriel::platform
