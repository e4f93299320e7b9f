#include "flashing/job.hpp"

#include "catalogue/manifest.hpp"
#include "catalogue/package_check.hpp"
#include "flashing/events.hpp"
#include "flashing/runner.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/port_access.hpp"

namespace oriel::flashing {

namespace {

// Nothing when a regular file is at `path`; otherwise what to say: `absent`
// with the path, that it is something else, or why the system could not tell.
// Looked at without opening it: a manifest may name a serial port, whose
// opening can reset the board behind it.
std::optional<std::string> not_a_file(const std::filesystem::path& path, std::string_view absent) {
    const auto kind = platform::entry_kind(path);
    if (!kind) return kind.error() + ": " + platform::path_text(path);
    if (*kind == platform::EntryKind::missing) return std::string(absent) + ": " + platform::path_text(path);
    if (*kind == platform::EntryKind::other) return "Not a regular file: " + platform::path_text(path);
    return std::nullopt;
}

// The images a job writes: the LittleFS image only when asked for.
std::vector<catalogue::FlashFile> select_images(std::vector<catalogue::FlashFile> files, bool include_littlefs) {
    if (include_littlefs) return files;
    std::erase_if(files, [](const catalogue::FlashFile& file) { return file.fs == "littlefs"; });
    return files;
}

// Everything before the tool runs: checks the package and announces the stages.
std::expected<FlashPlan, std::string> prepare(const FlashRequest& request, ProgressSink& sink) {
    const std::filesystem::path package_dir = platform::path_from_text(request.firmware_path);
    const auto manifest_path = package_dir / "manifest.json";
    if (auto fault = not_a_file(manifest_path, "Manifest file not found")) return std::unexpected(std::move(*fault));
    // Taken before anything of the package is read, so that what is checked is what is written.
    auto hold = platform::FolderHold::take(package_dir, platform::FolderHold::Mode::shared);
    if (!hold) {
        return std::unexpected((hold.error().busy ? std::string("Package is being replaced") : hold.error().reason) +
                               ": " + platform::path_text(package_dir));
    }
    auto manifest = catalogue::load_manifest(manifest_path);
    if (!manifest) return std::unexpected(manifest.error());
    const std::uint32_t baud = request.custom_baud.value_or(manifest->baud);

    if (auto sent = sink.progress({"preparing", 0, 100, 0.0f, "准备烧录..."}); !sent) {
        return std::unexpected(sent.error());
    }
    auto images = select_images(std::move(manifest->files), request.include_littlefs);
    const auto count = static_cast<std::uint32_t>(images.size());

    if (auto sent = sink.progress({"verifying", 0, 100, 5.0f, "验证文件完整性..."}); !sent) {
        return std::unexpected(sent.error());
    }
    for (const auto& image : images) {
        const auto file = package_dir / platform::path_from_text(image.path);
        if (auto fault = not_a_file(file, "Firmware file not found")) return std::unexpected(std::move(*fault));
    }
    // What would certainly leave the device unbootable stops here, before the tool touches it.
    if (auto fault = catalogue::certain_fault(*manifest, images, package_dir)) {
        return std::unexpected(fault->image.value_or("") + ": " + fault->message);
    }

    // The tool's own answer would be a bare "Permission denied".
    if (auto denied = platform::port_access_problem(request.port)) return std::unexpected(std::move(*denied));

    const auto connecting = "连接到 " + request.port + " (" + std::to_string(baud) + ")";
    if (auto sent = sink.progress({"connecting", 0, 100, 10.0f, connecting}); !sent) {
        return std::unexpected(sent.error());
    }
    return FlashPlan{std::move(images), package_dir, request.port, baud, count, std::move(*hold)};
}

}  // namespace

std::expected<void, JobFailure> run_flash_job(const ToolSearchEnvironment& environment, ProgressSink& sink,
                                              const FlashRequest& request, const std::stop_token& stop) {
    auto plan = prepare(request, sink);
    if (!plan) return std::unexpected(JobFailure{std::move(plan.error()), false});
    const auto count = plan->count;
    if (auto flashed = flash_with_espflash(environment, sink, *plan, stop); !flashed) {
        return std::unexpected(JobFailure{std::move(flashed.error()), true});
    }
    if (auto sent = sink.progress({"completed", count, count, 100.0f, "烧录完成！"}); !sent) {
        return std::unexpected(JobFailure{std::move(sent.error()), false});
    }
    return {};
}

std::string worker_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return std::string("flash worker failed: ") + e.what();
    } catch (...) {
        return "flash worker failed";
    }
}

}  // namespace oriel::flashing
