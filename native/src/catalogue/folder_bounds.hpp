#pragma once

#include <filesystem>

namespace oriel::catalogue {

// Whether `path`, as a manifest or a build's file list writes it, names
// something outside `folder`: an absolute path, one that climbs out with
// "..", or one that leads out through a symbolic link (or a junction) on the
// way. A path that cannot be followed to its end is judged by what can be.
bool lies_outside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace oriel::catalogue
