/*
 * Decides whether a path stays within a folder by resolving both through links and comparing the
 * results.
 */
#include "catalogue/folder_bounds.hpp"

#include <iterator>
#include <system_error>

namespace oriel::catalogue {

namespace fs = std::filesystem;

bool lies_outside(const fs::path& folder, const fs::path& path) {
    if (path.has_root_path()) return true;
    std::error_code error;
    // The common case, a plain name that is no link, costs one look-up.
    const bool one_name = std::distance(path.begin(), path.end()) == 1 && path != "." && path != "..";
    if (one_name && !fs::is_symlink(fs::symlink_status(folder / path, error))) return false;

    const fs::path base = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path target = fs::weakly_canonical(folder / path, error);
    if (error) return false;
    // From base /p, target /q/x is "../q/x", which starts with ".." and so lies outside. An empty
    // result means no relative path exists, as between two Windows drives.
    const fs::path inside = target.lexically_relative(base);
    return inside.empty() || *inside.begin() == "..";
}

}  // namespace oriel::catalogue
