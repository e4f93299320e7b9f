/*
 * Builds an NVS partition image from a CSV file in three steps: read the CSV, make the image in
 * memory at the requested size, write it out. Each step runs only if the one before it succeeded,
 * so a bad CSV or a failed build leaves the output file untouched.
 */
#include "cli/byte_count.hpp"
#include "cli/nvs_commands.hpp"
#include "cli/usage.hpp"
#include "nvs/csv.hpp"
#include "nvs/image.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::cli {

int nvs(std::span<char*> args) {
    std::optional<std::string> csv, out;
    std::optional<std::uint64_t> size;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg != "--csv" && arg != "--out" && arg != "--size")
            return usage_error("nvs", "多余的参数: " + std::string(arg));
        if (i + 1 >= args.size()) return usage_error("nvs", std::string(arg) + " 缺少值");
        const std::string_view value = args[++i];
        if (arg == "--csv") {
            csv = std::string(value);
        } else if (arg == "--out") {
            out = std::string(value);
        } else if (arg == "--size") {
            size = byte_count(value);
            // Refuses text that byte_count cannot read, a size that is not whole pages, and one
            // below the minimum. By the figures in the message, 20480 (5 × 4096) passes, while
            // 8192 is whole pages but less than 0x3000 (12288).
            if (!size || *size % nvs::page_size != 0 || *size < nvs::min_image_size) {
                // The index has already moved on to the value, so args[i] is the size as typed.
                std::fprintf(stderr, "nvs: 分区大小须为 4096 的倍数且不小于 0x3000: %s\n", args[i]);
                return 2;
            }
        }
    }
    if (!csv) return usage_error("nvs", "缺少 --csv");
    if (!size) return usage_error("nvs", "缺少 --size");
    if (!out) return usage_error("nvs", "缺少 --out");

    const auto namespaces = nvs::read_csv(platform::path_from_text(*csv));
    if (!namespaces) {
        std::fprintf(stderr, "nvs: %s\n", namespaces.error().text.c_str());
        return 1;
    }
    const auto image = nvs::make_image(*namespaces, *size);
    if (!image) {
        std::fprintf(stderr, "nvs: %s\n", image.error().text.c_str());
        return 1;
    }
    if (auto written = platform::write_file(platform::path_from_text(*out), *image); !written) {
        std::fprintf(stderr, "nvs: 无法写入 %s: %s\n", out->c_str(), written.error().text.c_str());
        return 1;
    }
    return 0;
}

}  // namespace oriel::cli
