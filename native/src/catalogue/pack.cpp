#include "catalogue/pack.hpp"

#include "catalogue/build_folder.hpp"
#include "catalogue/flash_numbers.hpp"
#include "catalogue/manifest.hpp"
#include "catalogue/manifest_writer.hpp"
#include "platform/files.hpp"
#include "platform/folder_hold.hpp"
#include "platform/folder_swap.hpp"
#include "platform/paths.hpp"

#include <chrono>
#include <random>
#include <set>

namespace oriel::catalogue {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return platform::path_text(path); }

constexpr std::string_view temporary_prefix = ".oriel-pack-";

// Longer than any pack runs: a temporary folder this old was left by a run
// that was killed.
constexpr auto stale_after = std::chrono::hours(1);

// A fresh name for a temporary folder inside the firmware folder. Its own
// level holds role folders, and the catalogue only lists a role's subfolders
// as versions, so a file-only folder there is never listed.
fs::path temporary_in(const fs::path& into) {
    std::random_device random;
    return into / (std::string(temporary_prefix) + "new-" + std::to_string(random()) + std::to_string(random()));
}

// Clears what killed runs left in the firmware folder: a version whose
// replacement stopped half-way goes back into place (only Windows can leave
// one), and old temporary folders go.
void clean_up_after_killed_runs(const fs::path& into) {
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(into, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = platform::path_text(it->path().filename());
        if (!name.starts_with(temporary_prefix)) continue;
        if (name.ends_with(platform::folder_swap_suffix)) {
            // The old version, whose manifest says where it belongs.
            if (auto old = load_manifest(it->path() / "manifest.json");
                old && is_plain_name(old->env) && is_plain_name(old->version)) {
                platform::finish_folder_swap(
                    it->path(), into / platform::path_from_text(old->env) / platform::path_from_text(old->version));
            }
        }
        std::error_code ignored;
        const auto changed = fs::last_write_time(it->path(), ignored);
        if (!ignored && now - changed > stale_after) fs::remove_all(it->path(), ignored);
    }
}

// Removes what it holds unless released: a half-built package never stays.
class Scratch {
public:
    explicit Scratch(fs::path path) : path_(std::move(path)) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    void release() { path_.clear(); }

private:
    fs::path path_;
};

FirmwareManifest package_manifest(const PackRequest& request, const BuildOutput& build,
                                  const std::vector<std::string>& names) {
    std::vector<FlashFile> files;
    files.reserve(build.images.size());
    for (std::size_t i = 0; i < build.images.size(); ++i) {
        files.push_back({.offset = hex(build.images[i].offset),
                         .path = names[i],
                         .fs = build.images[i].littlefs ? std::optional<std::string>("littlefs") : std::nullopt});
    }
    return {.name = request.name.value_or(request.role + " " + request.version),
            .version = request.version,
            .env = request.role,
            .chip = build.chip,
            .flash_size = build.flash_size,
            .baud = request.baud,
            .flash_mode = build.flash_mode,
            .flash_freq = build.flash_freq,
            .erase_flash = false,
            .files = std::move(files),
            .per_board = std::nullopt};
}

Result<void> write_package(const fs::path& folder, const PackRequest& request, const BuildOutput& build) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const BuiltImage& image : build.images) {
        const std::string name = platform::path_text(image.file.filename());
        if (!is_plain_name(name)) return fail(ErrorKind::refused_input, "not a plain image name: " + shown(image.file));
        if (!taken.insert(name).second) return fail(ErrorKind::refused_input, "two images would both be named " + name);
        names.push_back(name);
    }
    for (std::size_t i = 0; i < build.images.size(); ++i) {
        std::error_code error;
        fs::copy_file(build.images[i].file, folder / platform::path_from_text(names[i]), error);
        if (error)
            return fail(ErrorKind::system, "cannot copy " + shown(build.images[i].file) + ": " + error.message());
    }
    if (auto written =
            platform::write_file(folder / "manifest.json", manifest_text(package_manifest(request, build, names)));
        !written) {
        return fail(written.error().prefix("cannot write " + shown(folder / "manifest.json") + ": "));
    }
    return {};
}

// Renames the checked package into place. An existing version is swapped
// with it in one step, so the role never lacks the version, and the old one
// then goes with the scratch folder.
Result<void> move_into_place(Scratch& built, const fs::path& target, bool replace) {
    std::error_code error;
    const fs::path role_dir = target.parent_path();
    const bool new_role = !fs::exists(role_dir, error);
    fs::create_directories(role_dir, error);
    if (error) return fail(ErrorKind::system, "cannot create " + shown(role_dir) + ": " + error.message());

    if (replace && fs::exists(fs::symlink_status(target, error))) {
        // A job writing this version holds it: it gets the version it began
        // with, whole, and this run replaces nothing.
        auto hold = platform::FolderHold::take(target, platform::FolderHold::Mode::exclusive);
        if (!hold && hold.error().kind == ErrorKind::busy) {
            return fail(ErrorKind::busy,
                        shown(target) + " is being written to a board: try again when that job has ended");
        }
        if (!hold) return fail(hold.error().prefix("cannot replace " + shown(target) + ": "));
        if (auto swapped = platform::swap_folders(built.path(), target); !swapped) {
            return fail(swapped.error().prefix("cannot replace " + shown(target) + ": "));
        }
        return {};
    }
    fs::rename(built.path(), target, error);
    if (error) {
        std::error_code ignored;
        if (new_role) fs::remove(role_dir, ignored);
        return fail(ErrorKind::system, "cannot move the package into " + shown(target) + ": " + error.message());
    }
    built.release();
    return {};
}

// Refuses an image that cannot fit before any byte of it is copied: a
// larger-than-flash file would otherwise be copied whole only to be refused.
Result<void> fits_the_flash(const BuildOutput& build) {
    const std::uint64_t flash = parse_flash_size(build.flash_size).value_or(largest_flash_size);
    for (const BuiltImage& image : build.images) {
        std::error_code error;
        const std::uint64_t size = fs::file_size(image.file, error);
        if (error) return fail(ErrorKind::system, "cannot read " + shown(image.file) + ": " + error.message());
        if (std::uint64_t{image.offset} + size > flash) {
            return fail(ErrorKind::refused_input, shown(image.file) + ": " + std::to_string(size) + " bytes at " +
                                                      hex(image.offset) + " end beyond the " + flash_size_label(flash) +
                                                      " flash (" + hex(flash) + ")");
        }
    }
    return {};
}

}  // namespace

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<PackOutcome> pack_package(const PackRequest& request) {
    if (!is_plain_name(request.role))
        return fail(ErrorKind::refused_input, "not a plain folder name for a role: \"" + request.role + "\"");
    if (!is_plain_name(request.version)) {
        return fail(ErrorKind::refused_input, "not a plain folder name for a version: \"" + request.version + "\"");
    }
    std::error_code error;
    if (!fs::is_directory(request.into, error))
        return fail(ErrorKind::not_found, "firmware folder not found: " + shown(request.into));
    const fs::path target =
        request.into / platform::path_from_text(request.role) / platform::path_from_text(request.version);
    const bool exists = fs::exists(fs::symlink_status(target, error));
    if (exists && !request.force)
        return fail(ErrorKind::refused_input, shown(target) + " already exists (--force replaces it)");

    auto build = read_build_folder(request.from, request.chip, request.littlefs);
    if (!build) return fail(std::move(build.error()));
    if (auto fits = fits_the_flash(*build); !fits) return fail(std::move(fits.error()));

    clean_up_after_killed_runs(request.into);
    Scratch built(temporary_in(request.into));
    fs::create_directory(built.path(), error);
    if (error) return fail(ErrorKind::system, "cannot create " + shown(built.path()) + ": " + error.message());
    if (auto written = write_package(built.path(), request, *build); !written) return fail(std::move(written.error()));

    PackOutcome outcome{target, check_package(built.path()), false};
    if (has_error(outcome.problems)) return outcome;
    if (auto moved = move_into_place(built, target, request.force); !moved) return fail(std::move(moved.error()));
    outcome.written = true;
    return outcome;
}

}  // namespace oriel::catalogue
