// Takes serial numbers as a flashing program would, one process among many:
// `counter_taker FOLDER ROLE COUNT [hold]` prints each number it is issued on
// a line of its own as soon as it has it; with `hold` it then waits to be
// killed, as a program that dies while writing the board.
#include "per_board/counter.hpp"
#include "platform/paths.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const auto folder = oriel::platform::path_from_text(argv[1]);
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 0; i < count; ++i) {
        const auto number = oriel::per_board::take_number(folder, argv[2]);
        if (!number) {
            std::fprintf(stderr, "%s\n", number.error().text.c_str());
            return 1;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(*number));
        std::fflush(stdout);
    }
    if (argc > 4 && std::string(argv[4]) == "hold") {
        while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
