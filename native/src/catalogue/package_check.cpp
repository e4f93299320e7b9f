#include "catalogue/package_check.hpp"

#include "catalogue/folder_bounds.hpp"
#include "catalogue/littlefs_image.hpp"
#include "catalogue/package_checker.hpp"
#include "catalogue/partition_table.hpp"
#include "platform/file_head.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <algorithm>

namespace oriel::catalogue {

namespace fs = std::filesystem;

namespace {

using checks::is_littlefs;

// The leading bytes the checks of this image look at.
std::size_t head_size(const FlashFile& image) {
    // Any image not marked as LittleFS may turn out to be a partition table, so enough is read for
    // the largest one; the ESP image header is parsed from the same bytes.
    return is_littlefs(image) ? littlefs_head_size : partition_table_max_size;
}

bool file_is_erased(const fs::path& file) {
    bool erased = true;
    // The callback stores and returns each piece's result. `erased` holds only the latest one, so
    // the answer relies on a false return ending the read. A failed read counts as not erased.
    const auto read =
        platform::read_file_pieces(file, [&](std::string_view piece) { return erased = is_erased(piece); });
    return read && erased;
}

}  // namespace

std::vector<ImageData> read_images(const fs::path& package_dir, const std::vector<FlashFile>& images,
                                   bool tell_erased) {
    std::vector<ImageData> data;
    data.reserve(images.size());
    for (const FlashFile& image : images) {
        const fs::path path = platform::path_from_text(image.path);
        // Results keep the order of `images`, because Checker pairs the two by index. An absolute
        // path in the manifest replaces package_dir in this join.
        data.push_back(read_image(package_dir / path, image, tell_erased));
        data.back().outside = lies_outside(package_dir, path);
    }
    return data;
}

ImageData read_image(const fs::path& file, const FlashFile& image, bool tell_erased) {
    using Kind = platform::FileHead::Kind;
    auto read = platform::inspect_file(file, head_size(image));
    ImageData data;
    data.exists = read.kind != Kind::missing;
    data.regular = read.kind == Kind::regular;
    data.size = read.size;
    data.head = std::move(read.head);
    if (tell_erased && data.regular && is_littlefs(image) && !has_littlefs_superblock(data.head)) {
        data.erased = file_is_erased(file);
    }
    return data;
}

// gcc 12 at -O3 takes the checker's partition table, never filled on this
// road, for one its destructor may read uninitialised: a false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::optional<Problem> certain_fault(const FirmwareManifest& manifest, const std::vector<FlashFile>& images,
                                     const fs::path& package_dir) {
    // None of its checks looks at a file system's content: no whole-image read.
    const auto data = read_images(package_dir, images, false);
    auto problems = checks::Checker(manifest, images, data).certain();
    if (problems.empty()) return std::nullopt;
    return std::move(problems.front());
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// False for an empty list and for one holding only warnings.
bool has_error(const std::vector<Problem>& problems) {
    return std::ranges::any_of(problems, [](const Problem& problem) { return problem.severity == Severity::error; });
}

}  // namespace oriel::catalogue
