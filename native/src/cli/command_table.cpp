/*
 * Holds the console program's commands as one constant table and gives access to it, as a whole
 * for listing or by name for running one. Each row joins a name and its help texts to the function
 * that carries the command out. Both accessors refer to the table itself, so what they return
 * stays valid for the life of the program.
 */
#include "cli/command_table.hpp"

#include "cli/board_commands.hpp"
#include "cli/commands.hpp"
#include "cli/monitor_command.hpp"
#include "cli/nvs_commands.hpp"
#include "cli/package_commands.hpp"

#include <algorithm>

namespace oriel::cli {

namespace {

// Row order is the order in which the commands are listed. The usage texts are plain text that no
// parser reads: an option named here works only if the command's own function accepts it, as
// read_options does for `erase` and `read`, so the two have to be changed together. Adjacent
// literals join into one string, so each line needs its own \n.
constexpr Command table[] = {
    {"ports", "列出串口",
     "ports [--json]\n"
     "  --json            每个串口一行 JSON（供脚本使用）\n",
     ports},
    {"firmware", "列出固件包",
     "firmware [--json]\n"
     "  --json            每个固件包一行 JSON（供脚本使用）\n",
     firmware},
    {"flash", "把固件包写入一个或多个设备",
     "flash (--port P [--port P ...] | --all-ports | --watch) --firmware DIR [选项]\n"
     "  --port P          要烧录的串口；给出多个时同时烧录\n"
     "  --all-ports       烧录启动时列出的每个串口\n"
     "  --watch           持续运行，烧录每个新出现的串口，Ctrl-C 停止\n"
     "  --firmware DIR    固件包目录（含 manifest.json）\n"
     "  --littlefs        同时烧录固件包的 LittleFS 镜像\n"
     "  --baud N          用此波特率代替固件包的波特率\n"
     "  --flasher F       built-in（内置，默认）或 espflash\n"
     "  --no-stub         内置烧录不加载烧录程序，直接使用芯片 ROM\n"
     "  --values FILE     每板数据的 CSV（首行为列名，每块板用一行未用过的）\n"
     "  --json            以 JSON 行输出事件和结果（供脚本使用）\n",
     flash},
    {"monitor", "显示设备串口输出（Ctrl-C 结束）",
     "monitor --port P [--baud N] [--reset]\n"
     "  --port P          设备的串口\n"
     "  --baud N          波特率（默认 115200）\n"
     "  --reset           先复位设备，从头显示它的启动输出\n",
     monitor},
    {"erase", "擦除设备的整个闪存（内置烧录）",
     "erase --port P [--no-stub]\n"
     "  --port P          设备的串口\n"
     "  --no-stub         不加载烧录程序，直接使用芯片 ROM\n",
     erase},
    {"read", "把设备闪存的内容读到文件（内置烧录）",
     "read --port P --offset O --size N|all --out FILE [--no-stub]\n"
     "  --port P          设备的串口\n"
     "  --offset O        从闪存的这个地址读起（十进制或 0x 十六进制）\n"
     "  --size N|all      读取的字节数，all 读到闪存末尾\n"
     "  --out FILE        写入的文件（读完并校验后才出现）\n"
     "  --no-stub         不加载烧录程序，直接使用芯片 ROM（较慢）\n",
     read},
    {"check", "检查固件包",
     "check <固件包目录>... [--flasher F] [--json]\n"
     "       check --all [--flasher F] [--json]\n"
     "  --all             检查固件目录中的每个固件包\n"
     "  --flasher F       按此烧录方式检查：built-in（内置，默认）或 espflash\n"
     "  --json            每个固件包一行 JSON（供脚本使用）\n",
     check},
    {"pack", "从构建目录生成固件包",
     "pack --from DIR --role ROLE --version VERSION --into DIR [选项]\n"
     "  --from DIR        ESP-IDF 或 PlatformIO 的构建目录\n"
     "  --role ROLE       设备角色（固件包的上级目录名）\n"
     "  --version VERSION 固件版本（固件包的目录名）\n"
     "  --into DIR        固件目录，固件包写在 DIR/ROLE/VERSION\n"
     "  --littlefs FILE   一并打包的 LittleFS 镜像\n"
     "  --name NAME       清单中的名称\n"
     "  --baud N          清单中的波特率（默认 460800）\n"
     "  --chip CHIP       清单中的芯片（默认取自构建目录）\n"
     "  --force           替换已有的同一版本\n",
     pack},
    {"nvs", "由 CSV 生成 NVS 分区镜像",
     "nvs --csv FILE --size BYTES --out FILE\n"
     "  --csv FILE        制造工具格式的 CSV\n"
     "  --size BYTES      分区大小：4096 的倍数，至少 0x3000（十进制或 0x 十六进制）\n"
     "  --out FILE        写入的镜像文件\n",
     nvs},
    {"counter", "查看序列号计数器，设定本工位的号段和工位名称",
     "counter --role ROLE [--set-range FIRST LAST]\n"
     "       counter --station NAME [--role ROLE]\n"
     "  --role ROLE       设备角色（固件包的上级目录名）；每个角色一个计数器\n"
     "  --set-range FIRST LAST\n"
     "                    本工位的号段：下一个序号不小于 FIRST，发到 LAST 为止\n"
     "  --station NAME    本机的工位名称，序列号格式中的 {station}\n",
     counter},
    {"invoke", "调用一个原生命令，以 JSON 行输出其事件和回答（供脚本使用）",
     "invoke <命令> [<参数 JSON>]\n"
     "  输出与窗口的页面收到的完全一致\n",
     invoke},
};

}  // namespace

// The span takes its length from the array, so a new row is included without a count to update.
std::span<const Command> console_commands() { return table; }

// Compares whole names, case included: "flash" is found, "Flash" and "flas" are not. The search
// runs from the top, so of two rows with one name the first would win.
const Command* find_command(std::string_view name) {
    const auto found = std::ranges::find(table, name, &Command::name);
    // The end iterator must not be dereferenced, so a miss is turned into a null pointer, which
    // the caller has to test for before using `run`.
    return found == std::end(table) ? nullptr : &*found;
}

}  // namespace oriel::cli
