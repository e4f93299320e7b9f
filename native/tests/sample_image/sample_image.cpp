// Writes one sample image to stdout with the same builders the tests use;
// resources/firmware/make-samples.sh calls it for the sample packages.
//   oriel_sample_image app <chip-id> <flash-size-code> <label> [<project> <version>]   (with its app descriptor)
//   oriel_sample_image table <label>:<type>:<subtype>:<offset>:<size>...   (numbers in hexadecimal)
//   oriel_sample_image littlefs <blocks>
#include "support/esp_images.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads hexadecimal with or without a 0x prefix, so "10" gives 16. Text that doesn't start with a
// number makes std::stoul throw, which ends up in main's handler.
std::uint32_t number(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

oriel::testing::PartitionRow row(const std::string& text) {
    std::vector<std::string> fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    // getline yields no field after a final colon, so "a:1:2:9000:" counts as four fields and is
    // refused here, before any index below is used.
    if (fields.size() != 5) throw std::invalid_argument("a row is label:type:subtype:offset:size, not " + text);
    return {fields[0], static_cast<std::uint8_t>(number(fields[1])), static_cast<std::uint8_t>(number(fields[2])),
            number(fields[3]), number(fields[4])};
}

std::string image(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    // argc includes the program name: 5 is the form without a descriptor, 7 adds project and
    // version. With 6, a project lacking its version, control falls through to the usage error.
    if (kind == "app" && (argc == 5 || argc == 7)) {
        const std::string label = argv[4];
        const std::string payload =
            argc == 7
                ? oriel::testing::app_descriptor(argv[5], argv[6], oriel::testing::stand_in_elf_sha256(label)) + label
                : label;
        return oriel::testing::esp_image(static_cast<std::uint16_t>(number(argv[2])),
                                         static_cast<std::uint8_t>(number(argv[3])), payload);
    }
    if (kind == "table" && argc > 2) {
        std::vector<oriel::testing::PartitionRow> rows;
        for (int i = 2; i < argc; ++i) rows.push_back(row(argv[i]));
        return oriel::testing::partition_table(rows);
    }
    // The block count is hexadecimal too: "10" asks for 16 blocks.
    if (kind == "littlefs" && argc == 3) return oriel::testing::littlefs_image(number(argv[2]));
    throw std::invalid_argument("usage: oriel_sample_image app|table|littlefs ...");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The whole image is built before anything is written, so refused arguments leave stdout
        // empty and exit with 2.
        const std::string bytes = image(argc, argv);
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}
