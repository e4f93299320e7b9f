#include "catalogue/catalogue.hpp"

#include "catalogue/manifest.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <cstdio>
#include <system_error>

namespace oriel::catalogue {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> candidate_dirs(const std::optional<fs::path>& resource_dir) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) {
        candidates.push_back(cwd / native_project_folder / "resources" / "firmware");
        candidates.push_back(cwd / "resources" / "firmware");
    }
    // The user's own packages win over the ones installed with the program.
    if (auto user_dir = platform::user_data_dir()) candidates.push_back(*user_dir / "firmware");
    if (resource_dir) candidates.push_back(*resource_dir / "firmware");
    return candidates;
}

// A listing fault and the folder it concerns.
struct ListingFault {
    std::error_code code;
    fs::path path;
};

// Calls visit(entry) for each subdirectory of dir in listing order, stopping
// at the first fault. A link to a directory (a symbolic link, a junction) is
// not followed: only real directories are role or version folders.
template <class Visit>
std::optional<ListingFault> for_each_subdirectory(const fs::path& dir, Visit visit) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const bool own_directory = platform::is_own_directory(it->path(), ec);
        if (ec) return ListingFault{ec, it->path()};
        if (!own_directory) continue;
        if (auto fault = visit(*it)) return fault;
    }
    if (ec) return ListingFault{ec, dir};
    return std::nullopt;
}

// One write, so that lines of concurrent listings do not interleave.
void report_skipped(const fs::path& manifest_path, const std::string& reason) {
    const std::string line = "Failed to load manifest " + platform::path_text(manifest_path) + ": " + reason + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Result<std::vector<fs::path>> package_folders(const std::optional<fs::path>& resource_dir) {
    std::optional<fs::path> firmware_dir;
    for (const fs::path& candidate : candidate_dirs(resource_dir)) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) {
            firmware_dir = candidate;
            break;
        }
    }
    if (!firmware_dir) {
        return fail(ErrorKind::not_found, std::string("Firmware directory not found. 请确认 ") + native_project_folder +
                                              "/resources/firmware 是否存在");
    }

    std::vector<fs::path> folders;
    const auto failure = for_each_subdirectory(*firmware_dir, [&](const fs::directory_entry& role) {
        return for_each_subdirectory(role.path(),
                                     [&](const fs::directory_entry& version) -> std::optional<ListingFault> {
                                         // A manifest that cannot even be looked at is the
                                         // package's fault, for its reader to report.
                                         const auto present = platform::path_exists(version.path() / "manifest.json");
                                         if (!present || *present) folders.push_back(version.path());
                                         return std::nullopt;
                                     });
    });
    if (failure) {
        // A firmware directory that went away after it was chosen lists as empty.
        std::error_code ec;
        if (failure->code == std::errc::no_such_file_or_directory && !fs::exists(*firmware_dir, ec) && !ec) {
            return std::vector<fs::path>{};
        }
        return fail(ErrorKind::system, failure->code.message() + ": " + platform::path_text(failure->path));
    }
    return folders;
}

Result<std::vector<FirmwareInfo>> list_firmware(const std::optional<fs::path>& resource_dir) {
    auto folders = package_folders(resource_dir);
    if (!folders) return fail(std::move(folders.error()));
    std::vector<FirmwareInfo> packages;
    for (const fs::path& folder : *folders) {
        const fs::path manifest_path = folder / "manifest.json";
        auto manifest = load_manifest(manifest_path);
        if (!manifest) {
            report_skipped(manifest_path, manifest.error().text);
            continue;
        }
        packages.push_back({
            .env = platform::path_text(folder.parent_path().filename()),
            .version = platform::path_text(folder.filename()),
            .name = std::move(manifest->name),
            .chip = std::move(manifest->chip),
            .flash_size = std::move(manifest->flash_size),
            .path = platform::path_text(folder),
        });
    }
    return packages;
}

}  // namespace oriel::catalogue
