/*
 * Judges a parsed `per_board` object against the partition table and gathers its faults in one
 * list, carrying on after a fault so that one run reports as much as it can. A checker made for a
 * single call looks up the partition first, then tests the namespace, then each value alone, and
 * last builds an image of the fixed values. That last step needs the partition the first one
 * found, and it is skipped when the namespace, a fixed value or its key has already failed.
 */
#include "catalogue/per_board_check.hpp"

#include "catalogue/flash_numbers.hpp"
#include "catalogue/serial_format.hpp"
#include "nvs/image.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace oriel::catalogue {

namespace {

constexpr std::array sources = {"counter", "mac", "csv", "fixed"};

std::string in_quotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text);
    quoted += '"';
    return quoted;
}

// Keeps a reference and a pointer to the caller's data, so both must outlive it; `partition_`
// points into the table as well.
class PerBoardChecker {
public:
    PerBoardChecker(const PerBoard& per_board, const std::vector<Partition>* table)
        : per_board_(per_board), table_(table) {}

    // Callable on a temporary only, because it moves the list out and leaves the checker spent.
    // partition() must run before fixed_values_fit(), which reads `partition_`.
    std::vector<Problem> all() && {
        partition();
        if (per_board_.namespace_name.empty() || per_board_.namespace_name.size() > nvs::max_key_length) {
            add("per-board-namespace", "per_board.namespace " + in_quotes(per_board_.namespace_name) +
                                           " must be 1 to 15 bytes, as NVS names are");
        }
        std::set<std::string> keys;
        for (std::size_t i = 0; i < per_board_.values.size(); ++i) {
            const auto& value = per_board_.values[i];
            const std::string where = "per_board.values[" + std::to_string(i) + "] " + in_quotes(value.key) + ": ";
            // Only keys of a valid length enter the set, so two empty keys are two length faults
            // and not a duplicate. A repeated key is reported at its later uses, not at its first.
            if (value.key.empty() || value.key.size() > nvs::max_key_length) {
                add("per-board-key", where + "the key must be 1 to 15 bytes, as NVS keys are");
            } else if (!keys.insert(value.key).second) {
                add("per-board-key", where + "the key is given twice");
            }
            check_value(value, where);
        }
        fixed_values_fit();
        return std::move(problems_);
    }

private:
    void add(std::string code, std::string message) {
        problems_.push_back({Severity::error, std::move(code), std::nullopt, std::move(message)});
    }

    // Sets `partition_` only when every test passes; otherwise it stays null and one fault is
    // added, the first that applies.
    void partition() {
        const auto named = "per_board.partition " + in_quotes(per_board_.partition) + ": ";
        if (!table_) {
            add("per-board-partition", named + "the package has no partition table to find it in");
            return;
        }
        const auto found = std::ranges::find(*table_, per_board_.partition, &Partition::label);
        if (found == table_->end()) {
            add("per-board-partition", named + "no such partition in the partition table");
        } else if (found->type != static_cast<std::uint8_t>(PartitionType::data) || found->subtype != subtype_nvs) {
            // A size of 0x3800 fails as no whole number of pages, 0x2000 as too small, and 0x5000
            // passes.
            add("per-board-partition", named + "not a data nvs partition (type " + hex(found->type) + ", subtype " +
                                           hex(found->subtype) + ")");
        } else if (found->size < nvs::min_image_size || found->size % nvs::page_size != 0) {
            add("per-board-partition",
                named + hex(found->size) + " bytes: an NVS partition is a multiple of 0x1000 and at least 0x3000");
        } else {
            partition_ = &*found;
        }
    }

    void check_value(const PerBoardValue& value, const std::string& where) {
        const auto encoding = item_encoding(value);
        // An empty result has two causes, and the type tells them apart: a blob can only have
        // failed on its encoding, anything else on its type.
        if (!encoding) {
            if (value.type == "blob") {
                add("per-board-field",
                    where + "encoding " + in_quotes(value.encoding.value_or("")) + " is not hex2bin, base64 or binary");
            } else {
                add("per-board-type", where + "unknown type " + in_quotes(value.type) +
                                          " (u8, i8, u16, i16, u32, i32, u64, i64, string or blob)");
            }
        } else if (value.encoding && value.type != "blob") {
            add("per-board-field", where + "only a blob takes an encoding");
        }
        if (std::ranges::find(sources, value.from) == sources.end()) {
            add("per-board-source",
                where + "unknown source " + in_quotes(value.from) + " (counter, mac, csv or fixed)");
            // Without a known source, each optional source field present would also be reported as
            // belonging to another one.
            return;
        }
        // Goes by whether the field is set, so an empty text under the wrong source is a fault
        // too.
        const auto only_for = [&](const std::optional<std::string>& field, const char* name, const char* source) {
            if (field && value.from != source)
                add("per-board-field", where + name + " is for " + source + " values only");
        };
        only_for(value.format, "format", "counter");
        only_for(value.column, "column", "csv");
        only_for(value.value, "value", "fixed");
        if (value.from == "counter") counter(value, encoding, where);
        if (value.from == "csv" && (!value.column || value.column->empty())) {
            add("per-board-field", where + "a csv value names its column");
        }
        if (value.from == "fixed" && !value.value) add("per-board-field", where + "a fixed value gives its value");
        if (value.from == "mac" && encoding && nvs::is_integer(*encoding)) {
            add("per-board-value", where + "a MAC does not fit " + value.type + "; it is a string or a blob");
        }
    }

    // The format defaults to "{n}" before the test, so an integer passes with that text or with
    // none; "{n:06}" on a u32 is refused, since a number keeps no leading zeros.
    void counter(const PerBoardValue& value, const std::optional<nvs::Encoding>& encoding, const std::string& where) {
        const std::string format = value.format.value_or("{n}");
        if (encoding && nvs::is_integer(*encoding) && format != "{n}") {
            add("per-board-format", where + "an integer takes the number itself: its format is \"{n}\" or none");
            return;
        }
        // A trial run with sample fields: only whether it expands counts, and the text is dropped.
        // The station is filled in because an empty one would make `{station}` fail here.
        const auto expanded = expand_format(format, {0, 2026, 1, 1, "station"});
        if (!expanded) add("per-board-format", where + expanded.error().text);
    }

    // Fixed values are known now: each must make its item, and together they
    // must fit the partition (the other values come on top, per board).
    void fixed_values_fit() {
        nvs::Namespace space{per_board_.namespace_name, {}};
        // A name NVS refuses is reported once, as itself.
        bool complete = !space.name.empty() && space.name.size() <= nvs::max_key_length;
        for (std::size_t i = 0; i < per_board_.values.size(); ++i) {
            const auto& value = per_board_.values[i];
            const auto encoding = item_encoding(value);
            // A missing value or unknown encoding was reported by check_value already; values from
            // other sources are not known yet.
            if (value.from != "fixed" || !value.value || !encoding) continue;
            if (value.key.empty() || value.key.size() > nvs::max_key_length) complete = false;
            auto item = nvs::encode_item(value.key, *encoding, *value.value);
            if (!item) {
                add("per-board-value",
                    "per_board.values[" + std::to_string(i) + "] " + in_quotes(value.key) + ": " + item.error().text);
                complete = false;
                continue;
            }
            space.items.push_back(std::move(*item));
        }
        if (!complete || !partition_ || space.items.empty()) return;
        // The image is built only to learn whether it can be; its bytes are dropped.
        if (auto image = nvs::make_image(std::span(&space, 1), partition_->size); !image) {
            add("per-board-value", "per_board: the fixed values do not fit partition " + in_quotes(partition_->label) +
                                       ": " + image.error().text);
        }
    }

    const PerBoard& per_board_;
    const std::vector<Partition>* table_;
    const Partition* partition_ = nullptr;
    std::vector<Problem> problems_;
};

}  // namespace

std::vector<Problem> check_per_board(const PerBoard& per_board, const std::vector<Partition>* table) {
    return PerBoardChecker(per_board, table).all();
}

}  // namespace oriel::catalogue
