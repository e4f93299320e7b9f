/*
 * Checks the text shown to the user for each way a flashing run can fail. Every case sets just the
 * fields its kind of failure uses, and the text is built from these together with the list of
 * images, which supplies file names and start addresses.
 */
#include "flashing/builtin_runner.hpp"

#include <gtest/gtest.h>

namespace oriel::flashing {
namespace {

using device::Command;
using device::Failure;

TEST(BuiltInFailureTexts, SayWhatHappenedAndWhereInTheUsersWords) {
    const std::vector<catalogue::FlashFile> images = {{"0x1000", "bootloader.bin", std::nullopt},
                                                      {"0x10000", "app.bin", std::nullopt}};
    // Leaves all other fields at their defaults, so a case shows which details its text depends
    // on.
    auto failure = [](Failure::Kind kind) {
        Failure f;
        f.kind = kind;
        return f;
    };
    Failure lost = failure(Failure::Kind::connection_lost);
    lost.image = 1;
    // The offset is an address in flash, not a count: 0x1A400 less the image's start 0x10000 is
    // 0xA400, or 41984 bytes, shown as 41 KiB. Image index 1 is shown as 2/2.
    lost.offset = 0x1A400;
    Failure lost_at_start = lost;
    // Nothing written yet, so the text says so instead of reporting 0 KiB.
    lost_at_start.offset = 0x10000;
    Failure lost_early = failure(Failure::Kind::connection_lost);
    // The largest size_t stands for no image at all. The text is then the same as for no answer,
    // and the list must not be indexed with it.
    lost_early.image = static_cast<std::size_t>(-1);
    Failure refused = failure(Failure::Kind::device_error);
    refused.command = Command::flash_defl_data;
    refused.status = 0x8;
    Failure mismatch = failure(Failure::Kind::digest_mismatch);
    mismatch.image = 0;
    Failure unknown = failure(Failure::Kind::unknown_chip);
    unknown.magic = 0x2CE0806F;
    Failure event = failure(Failure::Kind::event_failed);
    event.detail = "emitter refused";
    Failure booted_its_app = failure(Failure::Kind::not_in_download_mode);
    booted_its_app.detail = "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)";
    Failure unsupported = failure(Failure::Kind::unsupported);
    unsupported.command = Command::read_flash;

    const std::vector<std::pair<Failure, std::string>> cases = {
        {failure(Failure::Kind::no_answer), "设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试"},
        {lost,
         "与设备的连接中断: app.bin 写到 0x1a400\n"
         "检查数据线后重新插入，再重试；该板未写完，不能启动（第 2/2 个镜像 app.bin 已写入 41 KiB）"},
        {lost_at_start,
         "与设备的连接中断: app.bin 写到 0x10000\n"
         "检查数据线后重新插入，再重试；该板未写完，不能启动（第 2/2 个镜像 app.bin 尚未写入）"},
        {lost_early, "设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试"},
        {refused, "设备报告错误: FLASH_DEFL_DATA 返回 0x08"},
        {mismatch, "校验失败: bootloader.bin 写入后的内容与文件不一致\n重试一次；仍失败则该板可能损坏，请放到一边"},
        {failure(Failure::Kind::cancelled), "已取消"},
        {unknown, "无法识别的芯片 (0x2ce0806f)"},
        {event, "Failed to emit progress: emitter refused"},
        {booted_its_app, "设备未进入下载模式: rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)"},
        {unsupported, "设备的加载程序不支持 READ_FLASH"},
        {failure(Failure::Kind::stub_silent), "烧录程序没有启动"},
    };
    for (const auto& [f, text] : cases) EXPECT_EQ(failure_text(f, images), text);
}

}  // namespace
}  // namespace oriel::flashing
