#include "device/boot_text.hpp"

namespace oriel::device {

BootText read_boot_text(std::string_view text) {
    BootText boot;
    boot.waiting_for_download = text.find("waiting for download") != std::string_view::npos;
    const auto at = text.rfind("boot:0x");
    if (at == std::string_view::npos) return boot;
    const auto start = text.find_last_of("\r\n", at);
    const auto first = start == std::string_view::npos ? 0 : start + 1;
    const auto end = text.find_first_of("\r\n", at);
    std::string line(text.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first));
    // Only what a person can read of it: a line cut by noise keeps its printable part.
    std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    boot.boot_line = std::move(line);
    return boot;
}

}  // namespace oriel::device
