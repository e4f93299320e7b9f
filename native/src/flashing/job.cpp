/*
 * Reads a firmware package into a PackageReading and runs one flash job from it per call.
 * read_package stops at the first fault and keeps it in the reading instead of returning it, so
 * that prepare can report it at the right stage of each job sharing that reading. run_flash_job
 * wraps the caller's sink in a BoardNoting and lets run_job prepare, flash and announce completion
 * through it. What the wrapper noted, together with the job's result, then becomes one entry of
 * the flash log.
 */
#include "flashing/job.hpp"

#include "catalogue/app_descriptor.hpp"
#include "catalogue/manifest.hpp"
#include "catalogue/package_check.hpp"
#include "flashing/events.hpp"
#include "flashing/flash_log.hpp"
#include "flashing/runners.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/port_access.hpp"

#include <atomic>
#include <chrono>

namespace oriel::flashing {

namespace {

// Nothing when a regular file is at `path`; otherwise what went wrong: `absent`
// with the path, that it is something else, or why the system could not tell.
// Looked at without opening it: a manifest may name a serial port, whose
// opening can reset the board behind it.
std::optional<Error> not_a_file(const std::filesystem::path& path, std::string_view absent) {
    auto kind = platform::entry_kind(path);
    if (!kind) return std::move(kind.error().suffix(": " + platform::path_text(path)));
    if (*kind == platform::EntryKind::missing) {
        return Error{ErrorKind::not_found, std::string(absent) + ": " + platform::path_text(path)};
    }
    if (*kind == platform::EntryKind::other) {
        return Error{ErrorKind::refused_input, "Not a regular file: " + platform::path_text(path)};
    }
    return std::nullopt;
}

// The images a job writes: the LittleFS image only when asked for.
std::vector<catalogue::FlashFile> select_images(std::vector<catalogue::FlashFile> files, bool include_littlefs) {
    if (include_littlefs) return files;
    // Images are chosen by their file system tag, not by name. The others keep their relative
    // order, so the list stays in manifest order.
    std::erase_if(files, [](const catalogue::FlashFile& file) { return file.fs == "littlefs"; });
    return files;
}

// The rest of the job before the tool runs: announces the stages, which
// each job of a batch announces for itself, and checks the port.
Result<FlashPlan> prepare(const FlashRequest& request, const PackageReading& reading, const Runner& runner,
                          ProgressSink& sink) {
    const PackageContents& package = reading.contents;
    // A fault found before the images were looked at, such as a missing manifest, ends the job
    // with no stage announced. One found among the images waits until both stages below have been
    // sent.
    if (reading.error && !reading.error_after_verifying) return fail(*reading.error);
    if (auto sent = sink.progress({"preparing", 0, 100, 0.0f, "准备烧录..."}); !sent) return fail(sent.error());
    if (auto sent = sink.progress({"verifying", 0, 100, 5.0f, "验证文件完整性..."}); !sent) return fail(sent.error());
    if (reading.error) return fail(*reading.error);

    // The tool's own answer would be a bare "Permission denied".
    if (auto denied = platform::port_access_problem(request.port)) return fail(ErrorKind::system, std::move(*denied));
    // A flasher that writes the package's files and nothing else would leave the board without its own values.
    if (package.board_values && !runner.writes_board_values()) {
        return fail(ErrorKind::refused_input, std::string(board_values_builtin_only_text));
    }

    // The rate shown is the one in effect, the request's before the manifest's: port COM3 at
    // 460800 reads "连接到 COM3 (460800)".
    const auto connecting = "连接到 " + request.port + " (" + std::to_string(package.baud) + ")";
    if (auto sent = sink.progress({"connecting", 0, 100, 10.0f, connecting}); !sent) return fail(sent.error());
    // The contents are copied because other jobs may share the reading. The copy includes the
    // shared pointer to the folder hold, so the package stays held for as long as the plan lives.
    return FlashPlan{package, request.port, request.options};
}

// Passes everything on, and keeps the board and its boot for the flash log.
class BoardNoting final : public ProgressSink {
public:
    explicit BoardNoting(ProgressSink& out) : out_(out) {}
    Result<void> progress(const FlashProgress& progress) override { return out_.progress(progress); }
    void board(const BoardFacts& facts) override {
        // A later report replaces an earlier one, so the log gets the last. If the runner never
        // reports a board, this stays empty.
        board_ = facts;
        out_.board(facts);
    }
    void boot(const BootReport& report) override {
        // Only the outcome is kept for the log; the full report goes to the outer sink alone.
        boot_ = report.outcome;
        out_.boot(report);
    }
    void board_values(const per_board::Values& values) override {
        values_ = values;
        out_.board_values(values);
    }
    const std::optional<BoardFacts>& noted() const { return board_; }
    const std::optional<BootOutcome>& noted_boot() const { return boot_; }
    const std::optional<per_board::Values>& noted_values() const { return values_; }

private:
    // Not owned: the caller's sink must outlive this wrapper, which run_flash_job keeps on its
    // stack for a single job.
    ProgressSink& out_;
    std::optional<BoardFacts> board_;
    std::optional<BootOutcome> boot_;
    std::optional<per_board::Values> values_;
};

// Each step runs only if the one before it succeeded. The flag in JobFailure is set at the place
// of failure: true for the runner's own error, false for a fault in prepare or a last message that
// could not be sent.
std::expected<void, JobFailure> run_job(const Runner& runner, ProgressSink& sink, const FlashRequest& request,
                                        const PackageReading& package, const std::stop_token& stop) {
    auto plan = prepare(request, package, runner, sink);
    if (!plan) return std::unexpected(JobFailure{std::move(plan.error()), false});
    // The closing message carries the number of images twice, as done and as total: a plan of
    // three images ends with 3, 3 and 100.0.
    const auto count = plan->count();
    if (auto flashed = runner.flash(sink, *plan, stop); !flashed) {
        return std::unexpected(JobFailure{std::move(flashed.error()), true});
    }
    if (auto sent = sink.progress({"completed", count, count, 100.0f, "烧录完成！"}); !sent) {
        return std::unexpected(JobFailure{std::move(sent.error()), false});
    }
    return {};
}

// A log that cannot be written never fails a job; it is said once per program run.
void log_job(ProgressSink& sink, const FlashRequest& request, const BoardNoting& noted,
             const std::expected<void, JobFailure>& done, std::chrono::milliseconds duration) {
    const auto& board = noted.noted();
    // Role and version are taken from the last two folder names: a firmware path of
    // packages/sensor/1.2.0 is logged with role "sensor" and version "1.2.0".
    const std::filesystem::path package_dir = platform::path_from_text(request.options.firmware_path);
    // Only the error is handed on, not in_runner, so a job stopped before the tool started is
    // logged through the same path as one that failed while writing.
    auto outcome = job_outcome(done ? std::nullopt : std::optional(done.error().error), board);
    // A half-written board may carry its values: they are never issued again.
    if (!outcome.success && noted.noted_values()) outcome.message += std::string(" (") + values_kept_text + ")";
    // The time is taken after the job, so an entry is dated by its end. A job stopped in prepare
    // has met no board: chip, mac and boot are then empty strings and the board values are default
    // ones.
    const FlashLogEntry entry{.time = std::chrono::system_clock::now(),
                              .port = request.port,
                              .flasher = request.options.flasher,
                              .chip = board ? board->chip : "",
                              .mac = board ? board->mac : "",
                              .role = platform::path_text(package_dir.parent_path().filename()),
                              .version = platform::path_text(package_dir.filename()),
                              .success = outcome.success,
                              .message = outcome.message,
                              .duration = duration,
                              .boot = noted.noted_boot() ? std::string(outcome_word(*noted.noted_boot())) : "",
                              .board_values = noted.noted_values().value_or(per_board::Values{})};
    // Shared by the jobs of every thread. The exchange is reached only when writing the log
    // failed, so a successful write does not use up the warning, and of several jobs failing at
    // once just one reads the old false and sends it.
    static std::atomic<bool> warned = false;
    if (auto logged = append_flash_log(entry); !logged && !warned.exchange(true)) {
        // The job has already ended, so a warning that cannot be sent changes nothing about its
        // result.
        std::ignore = sink.progress({"warning", 0, 100, 0.0f, "⚠️ 警告: 无法写入烧录记录: " + logged.error().text});
    }
}

}  // namespace

// Fills the reading step by step and returns at the first fault, leaving the later contents at
// their defaults. The error must therefore be looked at before the contents are used.
PackageReading read_package(const JobOptions& options) {
    PackageReading reading;
    reading.contents.package_dir = platform::path_from_text(options.firmware_path);
    // Looked for before the folder is held, so a folder without a manifest is reported as such
    // before any hold is attempted.
    const auto manifest_path = reading.contents.package_dir / "manifest.json";
    if (auto fault = not_a_file(manifest_path, "Manifest file not found")) {
        reading.error = std::move(*fault);
        return reading;
    }
    // Taken before anything of the package is read, so that what is checked is what is written.
    auto hold = platform::FolderHold::take(reading.contents.package_dir, platform::FolderHold::Mode::shared);
    if (!hold) {
        auto& refusal = hold.error();
        // Only a busy folder is reworded; any other refusal keeps its own text. Both get the
        // folder's path added below.
        if (refusal.kind == ErrorKind::busy) refusal.text = "Package is being replaced";
        reading.error = std::move(refusal.suffix(": " + platform::path_text(reading.contents.package_dir)));
        return reading;
    }
    // Each copy of the contents shares this one hold, and the folder is released when the last
    // copy is gone.
    reading.contents.hold = std::make_shared<const platform::FolderHold>(std::move(*hold));
    auto manifest = catalogue::load_manifest(manifest_path);
    if (!manifest) {
        reading.error = std::move(manifest.error());
        return reading;
    }
    // A request for 460800 wins over a manifest's 921600. It changes the flashing rate only; the
    // console rate below stays the manifest's.
    reading.contents.baud = options.custom_baud.value_or(manifest->baud);
    reading.contents.chip = manifest->chip;
    reading.contents.flash_size = manifest->flash_size;
    reading.contents.console_baud = manifest->console_baud;
    reading.contents.boot_check = manifest->boot_check;
    reading.contents.erase_flash = manifest->erase_flash;
    // The list is moved out of the manifest, so from here on the images must be read from the
    // contents. A LittleFS image left out here is not looked for below either, and its missing
    // file does not stop the job.
    reading.contents.images = select_images(std::move(manifest->files), options.include_littlefs);
    if (manifest->per_board) {
        // The target is looked up under the name of the package's parent folder, the same name the
        // log records as the role, and among the selected images only.
        auto target = per_board::find_target(*manifest->per_board,
                                             platform::path_text(reading.contents.package_dir.parent_path().filename()),
                                             reading.contents.package_dir, reading.contents.images);
        if (!target) {
            reading.error = std::move(target.error());
            return reading;
        }
        reading.contents.board_values = std::move(*target);
    }

    // Set before the checks so that each fault returned from here on counts as one of the images.
    // It stays true in a reading without a fault, where prepare does not act on it.
    reading.error_after_verifying = true;
    // Every file is looked for before the checks below are given the images, so a missing one is
    // reported by its own path.
    for (const auto& image : reading.contents.images) {
        const auto file = reading.contents.package_dir / platform::path_from_text(image.path);
        if (auto fault = not_a_file(file, "Firmware file not found")) {
            reading.error = std::move(*fault);
            return reading;
        }
    }
    // What would certainly leave the device unbootable stops here, before the tool touches it.
    if (auto fault = catalogue::certain_fault(*manifest, reading.contents.images, reading.contents.package_dir)) {
        reading.error = Error{ErrorKind::refused_input, fault->image.value_or("") + ": " + fault->message};
        return reading;
    }
    auto app = catalogue::package_app_descriptor(reading.contents.package_dir, reading.contents.images);
    if (!app) {
        reading.error = std::move(app.error());
        return reading;
    }
    reading.contents.app = std::move(*app);
    return reading;
}

std::expected<void, JobFailure> run_flash_job(const Runners& runners, ProgressSink& sink, const FlashRequest& request,
                                              const std::stop_token& stop) {
    // The temporary reading lives until the inner call returns, and so the folder is held for the
    // whole job.
    return run_flash_job(runners, sink, request, read_package(request.options), stop);
}

std::expected<void, JobFailure> run_flash_job(const Runners& runners, ProgressSink& sink, const FlashRequest& request,
                                              const PackageReading& package, const std::stop_token& stop) {
    BoardNoting noting(sink);
    // A steady clock, so that setting the system time during a job does not distort its duration.
    // The package was read before this point and is not part of the measured time.
    const auto began = std::chrono::steady_clock::now();
    auto done = run_job(runners.of(request.options.flasher), noting, request, package, stop);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    // The log step gets the caller's sink directly, as nothing more needs noting.
    log_job(sink, request, noting, done, took);
    return done;
}

// Rethrows the exception to learn its type, so the pointer must not be null. A
// std::runtime_error("disk full") becomes "flash worker failed: disk full"; something not derived
// from std::exception has no text to add.
Error worker_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return {ErrorKind::system, std::string("flash worker failed: ") + e.what()};
    } catch (...) {
        return {ErrorKind::system, "flash worker failed"};
    }
}

}  // namespace oriel::flashing
