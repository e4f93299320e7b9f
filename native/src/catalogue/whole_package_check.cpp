// The whole check of a package: the console program's `check` and `pack` ask
// for it, the window's jobs never do (they take certain_fault).
#include "catalogue/package_check.hpp"
#include "catalogue/package_checker.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace oriel::catalogue {

namespace fs = std::filesystem;

std::vector<Problem> check_images(const FirmwareManifest& manifest, const std::vector<ImageData>& data,
                                  Flasher flasher) {
    return checks::Checker(manifest, manifest.files, data, flasher).all();
}

std::vector<Problem> check_package(const fs::path& package_dir, Flasher flasher) {
    const fs::path manifest_path = package_dir / "manifest.json";
    auto manifest = load_manifest(manifest_path);
    if (!manifest) {
        if (manifest.error().kind == ErrorKind::not_found) {
            return {{Severity::error, "manifest", std::nullopt,
                     "Manifest file not found: " + platform::path_text(manifest_path)}};
        }
        // Looked at only once loading failed: one path look-up less per package.
        const auto kind = platform::entry_kind(manifest_path);
        if (kind && *kind == platform::EntryKind::other) {
            return {{Severity::error, "not-a-file", std::nullopt,
                     "manifest.json: " + std::string(platform::not_regular_text)}};
        }
        return {{Severity::error, "manifest", std::nullopt, std::move(manifest.error().text)}};
    }
    return check_images(*manifest, read_images(package_dir, manifest->files, true), flasher);
}

}  // namespace oriel::catalogue
