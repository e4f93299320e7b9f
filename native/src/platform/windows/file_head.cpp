/*
 * Classifies a path and, for a regular file, adds its size and first bytes; a path that does not
 * exist or cannot be examined returns the default FileHead.
 */
#include "platform/file_head.hpp"
#include "platform/files.hpp"

#include <algorithm>

namespace oriel::platform {

FileHead inspect_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileHead file;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return file;
    if (!std::filesystem::is_regular_file(status)) {
        file.kind = FileHead::Kind::not_regular;
        return file;
    }
    file.kind = FileHead::Kind::regular;
    file.size = std::filesystem::file_size(path, error);
    if (error) file.size = 0;
    // The smaller of size and limit is requested; a failed read leaves the head empty while kind
    // and size stand.
    file.head = read_file_head(path, static_cast<std::size_t>(std::min<std::uint64_t>(file.size, max_bytes)))
                    .value_or(std::string());
    return file;
}

}  // namespace oriel::platform
