#include "catalogue/build_folder.hpp"

#include "catalogue/chips.hpp"
#include "catalogue/esp_image.hpp"
#include "catalogue/flash_numbers.hpp"
#include "catalogue/folder_bounds.hpp"
#include "catalogue/partition_table.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace oriel::catalogue {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::ordered_json;

// Far beyond any build's flasher_args.json; a larger file reads as a broken one.
constexpr std::size_t flasher_args_max_size = std::size_t{4} * 1024 * 1024;

// The error_code overload makes a missing or inaccessible path answer false instead of throwing.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string shown(const fs::path& path) { return platform::path_text(path); }

// An unreadable file reads as empty: the format checks then say what is wrong.
std::string head_of(const fs::path& file, std::size_t size) {
    return platform::read_file_head(file, size).value_or(std::string());
}

Result<std::vector<Partition>> read_table(const fs::path& file) {
    auto partitions = parse_partition_table(head_of(file, partition_table_max_size));
    if (!partitions) return fail(partitions.error().prefix(shown(file) + ": not a valid partition table: "));
    return partitions;
}

// The text member `key` of `object`, or a reason naming `where`.
Result<std::string> text_member(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    // The type test must come before get, which throws on a value that is not a string.
    if (found == object.end() || !found->is_string()) {
        return fail(ErrorKind::refused_input, "flasher_args.json: " + where + key + " is missing or not a string");
    }
    return found->get<std::string>();
}

Result<BuildOutput> read_esp_idf(const fs::path& folder, const std::optional<std::string>& chip) {
    const fs::path args_path = folder / "flasher_args.json";
    const json args = json::parse(head_of(args_path, flasher_args_max_size), nullptr, false);
    if (args.is_discarded() || !args.is_object())
        return fail(ErrorKind::refused_input, shown(args_path) + " is not a JSON object");

    const auto files = args.find("flash_files");
    const auto settings = args.find("flash_settings");
    if (files == args.end() || !files->is_object() || files->empty()) {
        return fail(ErrorKind::refused_input, "flasher_args.json: flash_files is missing or empty");
    }
    if (settings == args.end() || !settings->is_object()) {
        return fail(ErrorKind::refused_input, "flasher_args.json: flash_settings is missing");
    }

    BuildOutput output;
    for (auto [field, key] : {std::pair{&output.flash_mode, "flash_mode"}, std::pair{&output.flash_freq, "flash_freq"},
                              std::pair{&output.flash_size, "flash_size"}}) {
        auto value = text_member(*settings, key, "flash_settings.");
        if (!value) return fail(std::move(value.error()));
        *field = std::move(*value);
    }

    const auto extra = args.find("extra_esptool_args");
    if (extra != args.end() && extra->is_object() && extra->contains("chip") && (*extra)["chip"].is_string()) {
        output.chip = (*extra)["chip"].get<std::string>();
    } else if (chip) {
        output.chip = *chip;
    } else {
        return fail(ErrorKind::refused_input, "flasher_args.json names no chip (extra_esptool_args.chip): give --chip");
    }

    // In the order of the offsets' texts, whatever order the file has them in.
    std::vector<std::pair<std::string, const json*>> named_files;
    for (const auto& [offset_text, path] : files->items()) named_files.emplace_back(offset_text, &path);
    std::ranges::sort(named_files, {}, &std::pair<std::string, const json*>::first);
    for (const auto& [offset_text, path_value] : named_files) {
        const json& path = *path_value;
        const auto offset = parse_offset(offset_text);
        if (!offset)
            return fail(ErrorKind::refused_input, "flasher_args.json: \"" + offset_text + "\" is not a flash offset");
        if (!path.is_string())
            return fail(ErrorKind::refused_input, "flasher_args.json: the file at " + offset_text + " is not a string");
        const fs::path named = platform::path_from_text(path.get<std::string>());
        const fs::path file = folder / named;
        // Whatever else a list names (/etc/shadow) is no part of this build.
        if (lies_outside(folder, named)) {
            return fail(ErrorKind::refused_input,
                        "flasher_args.json names a file outside the build folder: " + shown(file));
        }
        if (!is_file(file)) return fail(ErrorKind::not_found, "flasher_args.json names a missing file: " + shown(file));
        output.images.push_back({*offset, file, false});
    }
    return output;
}

Result<BuildOutput> read_platformio(const fs::path& folder, const std::optional<std::string>& chip) {
    for (const char* name : {"bootloader.bin", "partitions.bin", "firmware.bin", "littlefs.bin"}) {
        if (lies_outside(folder, name))
            return fail(ErrorKind::refused_input, shown(folder / name) + " leads outside the build folder");
    }
    const fs::path bootloader = folder / "bootloader.bin";
    const fs::path table = folder / "partitions.bin";
    const fs::path firmware = folder / "firmware.bin";

    const auto boot_header = parse_esp_image_header(head_of(bootloader, esp_image_header_size));
    auto app_header = parse_esp_image_header(head_of(firmware, esp_image_header_size));
    if (!app_header) return fail(app_header.error().prefix(shown(firmware) + ": not a valid image header: "));

    const Chip* target = nullptr;
    if (boot_header) target = chip_by_image_id(boot_header->chip_id);
    if (target == nullptr) target = chip_by_image_id(app_header->chip_id);
    if (target == nullptr && chip) {
        target = chip_by_name(*chip);
        if (target == nullptr) return fail(ErrorKind::refused_input, "unknown chip \"" + *chip + "\"");
    }
    if (target == nullptr) return fail(ErrorKind::refused_input, "cannot tell the chip from the images: give --chip");

    auto partitions = read_table(table);
    if (!partitions) return fail(std::move(partitions.error()));
    const Partition* app = boot_app_partition(*partitions);
    if (!app) return fail(ErrorKind::refused_input, shown(table) + " has no app partition");

    BuildOutput output;
    output.chip = std::string(target->short_name);
    output.flash_mode = spi_mode_name(app_header->spi_mode).value_or("keep");
    // The header's frequency code means something else on each chip; the tool keeps what the header says.
    output.flash_freq = "keep";
    output.flash_size = flash_size_label(header_flash_size(*app_header));
    output.images = {{target->bootloader_offset, bootloader, false},
                     {default_partition_table_offset, table, false},
                     {app->offset, firmware, false}};
    const fs::path littlefs = folder / "littlefs.bin";
    if (is_file(littlefs)) {
        const Partition* data = filesystem_partition(*partitions);
        if (!data)
            return fail(ErrorKind::refused_input,
                        shown(table) + " has no spiffs or littlefs partition for littlefs.bin");
        output.images.push_back({data->offset, littlefs, true});
    }
    return output;
}

// Puts the given LittleFS image at the file-system partition of the build's
// own table, in place of whatever the build put there.
Result<void> add_littlefs(BuildOutput& output, const fs::path& image) {
    if (!is_file(image)) return fail(ErrorKind::not_found, "LittleFS image not found: " + shown(image));
    // The table is recognised by its first two bytes and not by its offset, so the search serves
    // both folder layouts; the first match is used.
    const auto table = std::ranges::find_if(
        output.images, [](const BuiltImage& built) { return looks_like_partition_table(head_of(built.file, 2)); });
    if (table == output.images.end()) return fail(ErrorKind::refused_input, "the build has no partition table");
    auto partitions = read_table(table->file);
    if (!partitions) return fail(std::move(partitions.error()));
    const Partition* data = filesystem_partition(*partitions);
    if (!data) return fail(ErrorKind::refused_input, shown(table->file) + " has no spiffs or littlefs partition");
    // Keeps two images from claiming one offset: if the partition starts at 0x290000, an entry at
    // 0x290000 goes and one at 0x10000 stays. A littlefs.bin that read_platformio listed is
    // replaced this way. Erasing may invalidate the table iterator, so it must not be used from
    // here on.
    std::erase_if(output.images, [&](const BuiltImage& built) { return built.offset == data->offset; });
    output.images.push_back({data->offset, image, true});
    return {};
}

}  // namespace

// A folder that fits both layouts is read as ESP-IDF, because flasher_args.json is tested first;
// if that file then proves broken, its error is returned without trying the PlatformIO reader.
Result<BuildOutput> read_build_folder(const fs::path& folder, const std::optional<std::string>& chip,
                                      const std::optional<fs::path>& littlefs) {
    Result<BuildOutput> output;
    if (is_file(folder / "flasher_args.json")) {
        output = read_esp_idf(folder, chip);
    } else if (is_file(folder / "bootloader.bin") && is_file(folder / "partitions.bin") &&
               is_file(folder / "firmware.bin")) {
        output = read_platformio(folder, chip);
    } else {
        return fail(ErrorKind::refused_input,
                    "neither an ESP-IDF build folder (flasher_args.json) nor a PlatformIO one "
                    "(bootloader.bin, partitions.bin, firmware.bin): " +
                        shown(folder));
    }
    if (!output) return output;
    if (littlefs) {
        if (auto added = add_littlefs(*output, *littlefs); !added) return fail(std::move(added.error()));
    }
    // Sorting comes last because add_littlefs appends at the end. The ESP-IDF list needs it too:
    // its JSON object is walked in key text order, which puts "0x10000" before "0x8000".
    std::ranges::sort(output->images, {}, &BuiltImage::offset);
    return output;
}

}  // namespace oriel::catalogue
