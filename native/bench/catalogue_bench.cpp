/*
 * Times a listing of 1,002 firmware packages. The checkout is written to a temporary folder and
 * made the working directory before the timed loop, so its set-up stays out of the figure. The
 * working directory belongs to the whole process, so nothing else may depend on it while a
 * checkout is alive.
 */
#include "bench_manifest.hpp"
#include "catalogue/catalogue.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int roles = 3;
constexpr int versions_per_role = 334;  // 1,002 packages

// A development checkout with many packages, entered as the working
// directory so that its firmware directory is the one listed.
class CheckoutWithPackages {
public:
    CheckoutWithPackages() {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("oriel-bench-" + std::to_string(seed()));
        const fs::path firmware = root_ / "native" / "resources" / "firmware";
        for (int role = 0; role < roles; ++role) {
            for (int version = 0; version < versions_per_role; ++version) {
                const fs::path folder =
                    firmware / ("role" + std::to_string(role)) / ("1." + std::to_string(version) + ".0");
                fs::create_directories(folder);
                // The temporary stream closes at the end of the statement, so each manifest is
                // written out before the listing starts. The images it names are not created.
                std::ofstream(folder / "manifest.json") << bench_manifest;
            }
        }
        previous_ = fs::current_path();
        fs::current_path(root_);
    }
    ~CheckoutWithPackages() {
        fs::current_path(previous_);
        // With an error_code, remove_all reports a failed removal here instead of throwing it out
        // of the destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

private:
    fs::path root_, previous_;
};

void list_firmware_1000_packages(benchmark::State& state) {
    const CheckoutWithPackages checkout;
    for (auto _ : state) {
        auto packages = oriel::catalogue::list_firmware(std::nullopt);
        if (!packages || packages->size() != roles * versions_per_role) {
            state.SkipWithError("listing did not return every package");
            break;
        }
        benchmark::DoNotOptimize(packages);
    }
    state.counters["packages"] = roles * versions_per_role;
}
BENCHMARK(list_firmware_1000_packages)->Unit(benchmark::kMillisecond);

}  // namespace
