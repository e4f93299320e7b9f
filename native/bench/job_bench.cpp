// A flash job's own time beyond the tool runs it waits for, per image, with
// the stand-in tool exiting at once.
#include "bridge/registry.hpp"
#include "commands/flash_commands.hpp"
#include "platform/process.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Accepts every event and drops it, so delivering progress adds next to nothing to the job's time.
class DiscardingEmitter : public oriel::bridge::Emitter {
public:
    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
};

// A resource folder with the stand-in as bin/espflash and a package of `images` images.
struct Fixture {
    explicit Fixture(int images)
        : root(fs::temp_directory_path() / ("oriel-flint-bench-" + std::to_string(::getpid()))) {
        // Clears what an earlier run with the same process id may have left; create_symlink would
        // fail on an existing link.
        fs::remove_all(root);
        fs::create_directories(root / "resources" / "bin");
        fs::create_symlink(STAND_IN_TOOL, root / "resources" / "bin" / "espflash");
        // The stream is a temporary, closed at the end of the statement, so the script is complete
        // before a tool can read it.
        std::ofstream(root / "script.txt") << "exit 0\n";
        ::setenv("STAND_IN_SCRIPT", (root / "script.txt").c_str(), 1);
        ::unsetenv("STAND_IN_RECORD");
        nlohmann::json files = nlohmann::json::array();
        for (int i = 0; i < images; ++i) {
            const auto name = "image" + std::to_string(i) + ".bin";
            // Gives each image its own 64 KiB slot: i = 3 yields offset 0x30000 and image3.bin.
            // The digit is decimal, so this spacing holds for up to ten images.
            files.push_back({{"offset", "0x" + std::to_string(i) + "0000"}, {"path", name}});
        }
        fs::create_directories(root / "package");
        for (int i = 0; i < images; ++i)
            std::ofstream(root / "package" / ("image" + std::to_string(i) + ".bin")) << "x";
        std::ofstream(root / "package" / "manifest.json") << nlohmann::json{
            {"name", "bench"},      {"version", "1"}, {"env", "vesk"},       {"chip", "esp32"},
            {"flash_size", "4MB"},  {"baud", 115200}, {"flash_mode", "dio"}, {"flash_freq", "80m"},
            {"erase_flash", false}, {"files", files}}.dump();
    }
    ~Fixture() { fs::remove_all(root); }
    fs::path root;
};

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One tool run as the runner does it: start, read to the end, wait.
void run_tool_once() {
    auto child = oriel::platform::ChildProcess::start(STAND_IN_TOOL, {"write-bin"});
    char buffer[8192];
    // A read of 0 bytes marks the end of the output. Draining it before the wait keeps the child
    // from blocking on output nobody reads.
    while (child->read_output(buffer).value() != 0) {
    }
    benchmark::DoNotOptimize(child->wait());
}

// Each pass times a direct tool run per image, then one job over the same number of images, and
// takes the difference as the job's own cost. For 4 images, 8 ms of tool runs and a 10 ms job give
// 0.5 ms of overhead per image. The library's own time covers both halves, so the counters are the
// figures to read.
void job_overhead_per_image(benchmark::State& state) {
    const int images = static_cast<int>(state.range(0));
    Fixture fixture(images);
    DiscardingEmitter emitter;
    oriel::bridge::Runtime runtime(2, 1);
    const oriel::bridge::AppHandle app([&] { return std::optional(fixture.root / "resources"); }, emitter, runtime);
    oriel::bridge::Registry registry(app);
    registry.add("flash_esp32", oriel::commands::flash_esp32_command);
    const nlohmann::json args = {
        {"request",
         {{"port", "/dev/null"}, {"firmware_path", (fixture.root / "package").string()}, {"include_littlefs", false}}}};

    double job_seconds = 0, tool_seconds = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        for (int i = 0; i < images; ++i) run_tool_once();
        tool_seconds += seconds_since(start);

        start = clock_type::now();
        std::promise<oriel::bridge::Answer> answered;
        registry.call("flash_esp32", args,
                      [&](oriel::bridge::Answer answer) { answered.set_value(std::move(answer)); });
        // Waiting for the answer makes the figure span the whole job, and keeps the promise, which
        // the callback holds by reference, in scope until it is set.
        if (!answered.get_future().get().ok) state.SkipWithError("job failed");
        job_seconds += seconds_since(start);
    }
    const double runs = static_cast<double>(state.iterations()) * images;
    state.counters["tool_run_ms"] = tool_seconds / runs * 1e3;
    state.counters["job_ms_per_image"] = job_seconds / runs * 1e3;
    state.counters["overhead_ms_per_image"] = (job_seconds - tool_seconds) / runs * 1e3;
}
BENCHMARK(job_overhead_per_image)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
