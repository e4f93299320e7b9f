#pragma once

#include "catalogue/flasher.hpp"
#include "catalogue/manifest.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oriel::catalogue {

// An error makes the package unfit to write; a warning may be a mistake; a
// note says what the package asks for that a job will not do.
enum class Severity { error, warning, note };

// One finding about a package. `code` is stable: scripts match on it.
struct Problem {
    Severity severity = Severity::error;
    std::string code;
    std::optional<std::string> image;  // the image's path as the manifest writes it; none for the package
    std::string message;
};

// What the checks read of one image file: its size and as many leading bytes
// as the checks look at, never the whole image unless a blank one must be told.
struct ImageData {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    std::string head;
    bool erased = false;   // every byte 0xFF; only worked out for the LittleFS image without a superblock
    bool outside = false;  // the path leads out of the package folder
};

// Reads what the checks need of one image; `tell_erased` allows reading a
// LittleFS image without a superblock to its end, to tell a blank one.
ImageData read_image(const std::filesystem::path& file, const FlashFile& image, bool tell_erased);

// Every problem of a manifest and its images' data (one ImageData per file,
// in manifest order). Pure: no file is touched.
std::vector<Problem> check_images(const FirmwareManifest& manifest, const std::vector<ImageData>& data,
                                  Flasher flasher = Flasher::built_in);

// What the checks read of each of `images` in `package_dir`, in their order.
std::vector<ImageData> read_images(const std::filesystem::path& package_dir, const std::vector<FlashFile>& images,
                                   bool tell_erased);

// Every problem of the package in `package_dir`, its manifest included.
std::vector<Problem> check_package(const std::filesystem::path& package_dir, Flasher flasher = Flasher::built_in);

// The first problem among `images` (written from `package_dir` by a job) that
// would certainly leave the device unbootable: an overlap, an image beyond the
// flash, an image built for another chip. Images that are missing or whose
// offset the tool would reject are left to the job's other steps.
std::optional<Problem> certain_fault(const FirmwareManifest& manifest, const std::vector<FlashFile>& images,
                                     const std::filesystem::path& package_dir);

bool has_error(const std::vector<Problem>& problems);

}  // namespace oriel::catalogue
