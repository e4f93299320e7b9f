/*
 * Times finding and checking 1,000 complete firmware packages. The image contents are built once
 * and written into every package, then the folder becomes the process's working directory, where
 * the walk looks when it is given no folder. Each timed pass walks the tree again and checks every
 * folder found, so the figure covers both steps. A wrong package count or a single reported
 * problem stops the benchmark, because a shorter walk or failing packages would measure different
 * work.
 */
#include "bench_manifest.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/package_check.hpp"
#include "support/esp_images.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace oriel::testing;

constexpr int roles = 4;
constexpr int versions_per_role = 250;  // 1,000 packages

// A development checkout whose firmware folder holds 1,000 packages like the
// ones ESP-IDF builds make: bootloader, partition table, a 64 KiB app and a
// LittleFS image, all passing the check. Entered as the working directory.
class CheckoutWithPackages {
public:
    CheckoutWithPackages() {
        const fs::path firmware = root_ / "native" / "resources" / "firmware";
        const std::string bootloader = esp_image(esp32_id, flash_4mb, "bootloader", 0x5000);
        const std::string app = esp_image(esp32_id, flash_4mb, "application", 0x10000);
        // The partitions leave no gaps: 0x9000 + 0x6000 = 0xF000, + 0x1000 = 0x10000, + 0x280000 =
        // 0x290000, + 0x170000 = 0x400000, the end of 4 MB. The factory and storage offsets must
        // stay equal to those of app.bin and littlefs.bin in bench_manifest.
        const std::string table = partition_table({{"nvs", 1, 0x02, 0x9000, 0x6000},
                                                   {"phy_init", 1, 0x01, 0xF000, 0x1000},
                                                   {"factory", 0, 0x00, 0x10000, 0x280000},
                                                   {"storage", 1, 0x82, 0x290000, 0x170000}});
        const std::string littlefs = littlefs_image();
        for (int role = 0; role < roles; ++role) {
            for (int version = 0; version < versions_per_role; ++version) {
                const fs::path folder =
                    firmware / ("role" + std::to_string(role)) / ("1." + std::to_string(version) + ".0");
                write_file(folder / "manifest.json", bench_manifest);
                write_file(folder / "bootloader.bin", bootloader);
                write_file(folder / "partitions.bin", table);
                write_file(folder / "app.bin", app);
                write_file(folder / "littlefs.bin", littlefs);
            }
        }
        previous_ = fs::current_path();
        fs::current_path(root_.path());
    }
    // root_ is destroyed after this body, so the working directory has moved out of the temporary
    // folder by then.
    ~CheckoutWithPackages() { fs::current_path(previous_); }

private:
    TempDir root_;
    fs::path previous_;
};

// What `oriel-flint-cli check --all` does but printing: find every package, check each.
void check_all_1000_packages(benchmark::State& state) {
    const CheckoutWithPackages checkout;
    for (auto _ : state) {
        auto folders = oriel::catalogue::package_folders(std::nullopt);
        if (!folders || folders->size() != roles * versions_per_role) {
            state.SkipWithError("the walk did not find every package");
            break;
        }
        std::size_t problems = 0;
        for (const auto& folder : *folders) problems += oriel::catalogue::check_package(folder).size();
        if (problems != 0) {
            state.SkipWithError("a bench package has problems");
            break;
        }
    }
    state.counters["packages"] = roles * versions_per_role;
}
BENCHMARK(check_all_1000_packages)->Unit(benchmark::kMillisecond);

}  // namespace
