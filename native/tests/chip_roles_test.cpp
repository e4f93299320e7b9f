#include "flashing/chip_roles.hpp"
#include "support/in_folder.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace oriel::flashing {
namespace {

namespace fs = std::filesystem;

// A firmware folder in the working directory, where the program looks first.
class ChipRoles : public ::testing::Test {
protected:
    void package(const std::string& role, const std::string& version, const std::string& chip) {
        testing::write_file(root_ / "resources" / "firmware" / role / version / "manifest.json",
                            R"({"name":"n","version":")" + version + R"(","env":")" + role + R"(","chip":")" + chip +
                                R"(","flash_size":"4MB","baud":115200,"flash_mode":"dio","flash_freq":"80m",)"
                                R"("erase_flash":false,"files":[]})");
    }

    testing::TempDir root_;
    testing::InFolder in_root_{root_.path()};
};

TEST_F(ChipRoles, NamesEachRoleWithAPackageForTheBoardsChipOnce) {
    package("vesk", "1.0", "esp32");
    package("corvenna", "1.0", "esp32s3");
    package("corvenna", "2.0", "ESP32-S3");
    package("lumbrick", "1.0", "esp32c3");
    // A board's chip is a copy of the table's row, as the board's identity holds it.
    const device::Chip board = *device::chip_by_name("esp32s3");
    const std::string text = roles_for_chip_text(board, std::nullopt);
    EXPECT_EQ(text, "可用于 ESP32-S3 的角色: corvenna");
    EXPECT_EQ(roles_for_chip_text(*device::chip_by_name("esp32c6"), std::nullopt),
              "固件目录中没有用于 ESP32-C6 的固件包");
}

}  // namespace
}  // namespace oriel::flashing
