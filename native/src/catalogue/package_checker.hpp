#pragma once

// The checks of a package, as one class: package_check.cpp takes the ones a
// job needs (certain()), whole_package_check.cpp all of them. Its members are
// defined in the class, so a program links only those it calls.
#include "catalogue/chips.hpp"
#include "catalogue/esp_image.hpp"
#include "catalogue/flash_numbers.hpp"
#include "catalogue/folder_bounds.hpp"
#include "catalogue/littlefs_image.hpp"
#include "catalogue/package_check.hpp"
#include "catalogue/partition_table.hpp"
#include "catalogue/per_board_check.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::catalogue::checks {

inline bool is_littlefs(const FlashFile& file) { return file.fs == "littlefs"; }

inline std::string in_quotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text);
    quoted += '"';
    return quoted;
}

// One image as the checks see it.
struct Subject {
    const FlashFile& file;
    const ImageData& data;
    std::optional<std::uint32_t> offset;

    bool readable() const { return data.exists && data.regular && data.size > 0; }
    // Placed where the tool can write it: readable, with an offset it takes.
    bool placed() const { return readable() && offset.has_value(); }
    std::uint64_t end() const { return std::uint64_t{*offset} + data.size; }
    bool is_esp_image() const {
        return !is_littlefs(file) && !data.head.empty() && static_cast<unsigned char>(data.head[0]) == esp_image_magic;
    }
};

class Checker {
public:
    Checker(const FirmwareManifest& manifest, const std::vector<FlashFile>& files, const std::vector<ImageData>& data,
            Flasher flasher = Flasher::built_in)
        : manifest_(manifest),
          chip_(chip_by_name(manifest.chip)),
          flash_size_(parse_flash_size(manifest.flash_size)),
          flasher_(flasher) {
        static const ImageData nothing;  // for a file given no data: as if it were missing
        for (std::size_t i = 0; i < files.size(); ++i) {
            subjects_.push_back({files[i], i < data.size() ? data[i] : nothing, parse_offset(files[i].offset)});
        }
    }

    std::vector<Problem> all() && {
        presence();
        bounds();
        offsets();
        layout();
        headers();
        chips();
        tables();
        not_images();
        placement();
        filesystems();
        erase();
        per_board();
        return std::move(problems_);
    }

    std::vector<Problem> certain() && {
        layout();
        chips();
        std::erase_if(problems_, [](const Problem& problem) { return problem.severity != Severity::error; });
        return std::move(problems_);
    }

private:
    void add(Severity severity, std::string code, const Subject* subject, std::string message) {
        std::optional<std::string> image;
        if (subject) image = subject->file.path;
        problems_.push_back({severity, std::move(code), std::move(image), std::move(message)});
    }
    void error(std::string code, const Subject& subject, std::string message) {
        add(Severity::error, std::move(code), &subject, std::move(message));
    }
    void warning(std::string code, const Subject* subject, std::string message) {
        add(Severity::warning, std::move(code), subject, std::move(message));
    }

    void presence() {
        for (const Subject& subject : subjects_) {
            if (!subject.data.exists) {
                error("missing-file", subject, "not found");
            } else if (!subject.data.regular) {
                error("not-a-file", subject, platform::not_regular_text);
            } else if (subject.data.size == 0) {
                error("empty-file", subject, "empty");
            }
        }
    }

    // The manifest's rules let such a path stand for itself, so a job still
    // writes it; the one preparing the package should know.
    void bounds() {
        for (const Subject& subject : subjects_) {
            if (subject.data.outside) warning("outside-package", &subject, "不在固件包目录内");
        }
    }

    void offsets() {
        for (const Subject& subject : subjects_) {
            if (!subject.offset) {
                error("bad-offset", subject,
                      "offset " + in_quotes(subject.file.offset) + " is not a hexadecimal flash address");
            } else if (*subject.offset % flash_sector != 0) {
                warning("unaligned", &subject,
                        "offset " + hex(*subject.offset) + " is not a multiple of the 4 KiB flash sector");
            }
        }
    }

    void layout() {
        std::vector<const Subject*> placed;
        for (const Subject& subject : subjects_) {
            if (subject.placed()) placed.push_back(&subject);
        }
        // Equal offsets keep manifest order (the subjects' order in memory), so
        // the report names the later image as the one that overlaps.
        std::ranges::sort(placed, [](const Subject* a, const Subject* b) {
            return *a->offset != *b->offset ? *a->offset < *b->offset : std::less<>{}(a, b);
        });
        const Subject* furthest = nullptr;
        for (const Subject* subject : placed) {
            if (furthest && *subject->offset < furthest->end()) {
                error("overlap", *subject,
                      "overlaps " + furthest->file.path + ": it starts at " + hex(*subject->offset) + ", " +
                          furthest->file.path + " runs from " + hex(*furthest->offset) + " to " + hex(furthest->end()));
            }
            if (!furthest || subject->end() > furthest->end()) furthest = subject;
        }

        if (!flash_size_) {
            // Only the full check reports it; the job never stops for it.
            warning("unknown-flash-size", nullptr,
                    "unknown flash size " + in_quotes(manifest_.flash_size) + ": images not checked against its end");
            return;
        }
        for (const Subject* subject : placed) {
            if (subject->end() > *flash_size_) {
                error("beyond-flash", *subject,
                      "ends at " + hex(subject->end()) + ", beyond the end of the " + manifest_.flash_size +
                          " flash (" + hex(*flash_size_) + ")");
            }
        }
    }

    void headers() {
        for (const Subject& subject : subjects_) {
            if (!subject.readable() || !subject.is_esp_image()) continue;
            const auto header = parse_esp_image_header(subject.data.head);
            if (!header) {
                error("bad-image", subject, "not a valid image header: " + header.error().text);
                continue;
            }
            const std::uint64_t named = header_flash_size(*header);
            if (flash_size_ && named > *flash_size_) {
                warning("flash-size-mismatch", &subject,
                        "its header names a " + flash_size_label(named) + " flash, the package is for " +
                            manifest_.flash_size);
            }
        }
    }

    void chips() {
        for (const Subject& subject : subjects_) {
            if (!subject.readable() || !subject.is_esp_image()) continue;
            const auto header = parse_esp_image_header(subject.data.head);
            if (!header) continue;
            const Chip* built_for = chip_by_image_id(header->chip_id);
            const std::string built =
                built_for != nullptr ? std::string(built_for->short_name) + " (chip id " + hex(header->chip_id) + ")"
                                     : "an unknown chip (chip id " + hex(header->chip_id) + ")";
            if (chip_ == nullptr) {
                // A chip this table does not know may still be the right one.
                warning(
                    "chip-mismatch", &subject,
                    "built for " + built + "; the package's chip " + in_quotes(manifest_.chip) + " is not known here");
            } else if (header->chip_id != chip_->image_chip_id) {
                error("chip-mismatch", subject, "built for " + built + ", the package is for " + manifest_.chip);
            }
        }
    }

    void tables() {
        for (const Subject& subject : subjects_) {
            if (!subject.readable() || is_littlefs(subject.file) || !looks_like_partition_table(subject.data.head)) {
                continue;
            }
            auto partitions = parse_partition_table(subject.data.head);
            if (!partitions) {
                error("bad-partition-table", subject, "not a valid partition table: " + partitions.error().text);
                continue;
            }
            for (const Partition& partition : *partitions) {
                if (flash_size_ && partition.end() > *flash_size_) {
                    error("beyond-flash", subject,
                          "partition " + in_quotes(partition.label) + " ends at " + hex(partition.end()) +
                              ", beyond the end of the " + manifest_.flash_size + " flash");
                }
            }
            if (!table_) {
                table_ = std::move(*partitions);
                table_offset_ = subject.offset;
            }
        }
    }

    // The ROM starts only an ESP image from the bootloader's place, and the
    // bootloader only one from an app partition: anything else there is the
    // wrong file (an ELF, a file cut or overwritten at its start).
    void not_images() {
        for (const Subject& subject : subjects_) {
            if (!subject.placed() || is_littlefs(subject.file) || subject.is_esp_image()) continue;
            std::string place;
            if (chip_ && *subject.offset == chip_->bootloader_offset) {
                place = "芯片的引导程序地址 " + hex(*subject.offset);
            } else if (const Partition* app = app_partition_at(*subject.offset)) {
                place = "名为 " + in_quotes(app->label) + " 的 app 分区起始地址 " + hex(*subject.offset);
            } else {
                continue;
            }
            error("not-an-image", subject, "不是 ESP 镜像（" + what_it_is(subject.data.head) + "），却位于" + place);
        }
    }

    const Partition* app_partition_at(std::uint32_t offset) const {
        if (!table_) return nullptr;
        const auto found = std::ranges::find_if(*table_, [offset](const Partition& partition) {
            return partition.offset == offset && partition.type == static_cast<std::uint8_t>(PartitionType::app);
        });
        return found == table_->end() ? nullptr : &*found;
    }

    static std::string what_it_is(std::string_view head) {
        if (head.starts_with("\x7f"
                             "ELF"))
            return "这是 ELF 文件，应使用构建生成的 .bin 文件";
        return "首字节是 " + hex(static_cast<unsigned char>(head.front())) + "，ESP 镜像以 " + hex(esp_image_magic) +
               " 开头";
    }

    // Where each app and the LittleFS image land, against the package's own table.
    void placement() {
        if (!table_) return;
        for (const Subject& subject : subjects_) {
            if (!subject.placed()) continue;
            if (is_littlefs(subject.file)) {
                place(subject, "spiffs or littlefs data partition", [](const Partition& partition) {
                    return partition.type == static_cast<std::uint8_t>(PartitionType::data) &&
                           (partition.subtype == subtype_spiffs || partition.subtype == subtype_littlefs);
                });
            } else if (subject.is_esp_image() && !is_bootloader(subject)) {
                place(subject, "app partition", [](const Partition& partition) {
                    return partition.type == static_cast<std::uint8_t>(PartitionType::app);
                });
            }
        }
    }

    // The bootloader sits where the chip's ROM looks; for a chip not known
    // here, any image before the partition table is taken as it.
    bool is_bootloader(const Subject& subject) const {
        if (chip_ != nullptr) return *subject.offset == chip_->bootloader_offset;
        return *subject.offset < table_offset_.value_or(default_partition_table_offset);
    }

    template <class Fits>
    void place(const Subject& subject, const std::string& kind, Fits fits) {
        const auto found = std::ranges::find_if(*table_, [&](const Partition& partition) {
            return partition.offset == *subject.offset && fits(partition);
        });
        if (found == table_->end()) {
            error("not-in-partition", subject, "no " + kind + " starts at " + hex(*subject.offset));
        } else if (subject.data.size > found->size) {
            error("partition-overflow", subject,
                  hex(subject.data.size) + " bytes do not fit in partition " + in_quotes(found->label) + " (" +
                      hex(found->size) + " bytes)");
        }
    }

    void filesystems() {
        for (const Subject& subject : subjects_) {
            if (!subject.readable() || !is_littlefs(subject.file)) continue;
            if (has_littlefs_superblock(subject.data.head)) {
                const auto geometry = littlefs_geometry(subject.data.head);
                if (geometry && subject.data.size < geometry->bytes()) {
                    error("bad-filesystem", subject,
                          "cut short: " + hex(subject.data.size) + " bytes, its superblock counts " +
                              std::to_string(geometry->block_count) + " blocks of " + hex(geometry->block_size) +
                              " bytes (" + hex(geometry->bytes()) + ")");
                }
                continue;
            }
            if (subject.data.erased) {
                warning("blank-filesystem", &subject, "blank, formatted on first mount");
            } else {
                error("bad-filesystem", subject, "neither a LittleFS image nor erased (all 0xFF)");
            }
        }
    }

    // The built-in flasher erases the whole chip first when asked; espflash is
    // not told to, and erases only the sectors its images cover, so whatever
    // else the flash holds stays.
    void erase() {
        if (!manifest_.erase_flash || flasher_ != Flasher::espflash) return;
        add(Severity::note, "erase-flash-unused", nullptr,
            "清单要求先擦除整片 flash (erase_flash)，espflash 烧录时不会这样做：只擦除镜像所在的扇区，其余内容保留");
    }

    void per_board() {
        if (!manifest_.per_board) return;
        std::ranges::move(check_per_board(*manifest_.per_board, table_ ? &*table_ : nullptr),
                          std::back_inserter(problems_));
    }

    const FirmwareManifest& manifest_;
    const Chip* chip_;
    std::optional<std::uint64_t> flash_size_;
    Flasher flasher_;
    std::vector<Subject> subjects_;
    std::optional<std::vector<Partition>> table_;
    std::optional<std::uint32_t> table_offset_;
    std::vector<Problem> problems_;
};

}  // namespace oriel::catalogue::checks
