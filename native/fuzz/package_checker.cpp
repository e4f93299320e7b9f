// The package checker on any manifest and any image data: it answers without
// crashing, every problem has a code and a message, and a problem about an
// image names one of the manifest's images.
//
// Input: the manifest's text, a NUL byte, then one record per image in
// manifest order: flags (1 byte: exists, regular, erased, outside), size (4 bytes,
// little-endian), head length (2 bytes, little-endian), head bytes. Images
// past the end of the input do not exist. The seeds are the sample packages
// written this way.
#include "catalogue/package_check.hpp"

#include "catalogue/manifest.hpp"
#include "property.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using oriel::catalogue::ImageData;

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    bool done() const { return rest_.empty(); }

    std::uint64_t number(std::size_t width) {
        std::uint64_t value = 0;
        const auto taken = take(width);
        for (std::size_t i = taken.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(taken[i]);
        return value;
    }

    std::string_view take(std::size_t count) {
        const auto taken = rest_.substr(0, std::min(count, rest_.size()));
        rest_.remove_prefix(taken.size());
        return taken;
    }

private:
    std::string_view rest_;
};

ImageData image_data(Reader& reader) {
    ImageData data;
    if (reader.done()) return data;
    const auto flags = reader.number(1);
    data.exists = (flags & 1) != 0;
    data.regular = (flags & 2) != 0;
    data.erased = (flags & 4) != 0;
    data.outside = (flags & 8) != 0;
    data.size = reader.number(4);
    data.head = std::string(reader.take(reader.number(2)));
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const auto split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    const auto manifest = oriel::catalogue::parse_manifest(input.substr(0, split));
    if (!manifest) return 0;

    Reader reader(input.substr(split + 1));
    std::vector<ImageData> data;
    for (std::size_t i = 0; i < manifest->files.size(); ++i) data.push_back(image_data(reader));

    for (const auto& problem : oriel::catalogue::check_images(*manifest, data)) {
        FUZZ_REQUIRE(!problem.code.empty());
        FUZZ_REQUIRE(!problem.message.empty());
        if (problem.image) {
            FUZZ_REQUIRE(
                std::ranges::any_of(manifest->files, [&](const auto& file) { return file.path == *problem.image; }));
        }
    }
    return 0;
}
