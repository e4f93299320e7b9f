/*
 * Turns the text of a manifest.json into a FirmwareManifest in one pass, without building a JSON
 * tree. load_manifest reads the file under a size limit; parse_manifest checks the encoding, then
 * lets the JSON reader pull bytes through counting_iterator and report events to manifest_handler.
 * A key sets slot_, the value that follows is checked against it and stored, and frames_ tells
 * which object or list is open. The byte count shared by iterator and handler gives faults their
 * position. The first fault stops the reading, and result() hands out either it or the finished
 * record.
 */
#include "catalogue/manifest.hpp"

#include "json/strict_fields.hpp"
#include "platform/files.hpp"
#include "text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

namespace oriel::catalogue {

namespace {

using json = nlohmann::ordered_json;

// Larger than any real manifest by far; a larger file is refused unread.
constexpr std::size_t manifest_size_limit = std::size_t{1024} * 1024;

Result<std::string> read_manifest_text(const std::filesystem::path& path) {
    // Asking for one byte past the limit is enough to tell the cases apart: 1048576 bytes pass,
    // 1048577 are too many.
    auto content = platform::read_file_head(path, manifest_size_limit + 1);
    if (!content || content->size() <= manifest_size_limit) return content;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return fail(ErrorKind::refused_input,
                "manifest.json is too large: " + std::to_string(ec ? content->size() : size) + " bytes");
}

// The JSON reader gives its SAX handler no positions, so the input itself
// counts the bytes the reader has taken.
class counting_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    counting_iterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}

    reference operator*() const { return *at_; }
    counting_iterator& operator++() {
        ++at_;
        ++*consumed_;
        return *this;
    }
    counting_iterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const counting_iterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    // A pointer, because the reader works on copies of the iterator and all of them must advance
    // the one count.
    std::size_t* consumed_;
};

using oriel::json::Field;
using oriel::json::position_suffix;

// Where a value that the handler rejects goes.
enum class Slot { manifest, text, baud, console_baud, boot_check, erase_flash, files, file, fs, per_board, ignored };

// A field: its name, where its value goes, and for text the member it fills.
template <class Record>
struct FieldEntry {
    Field field;
    Slot slot;
    std::string Record::* text = nullptr;
};

// The entries with `false` are the fields a manifest may leave out. Positions here match those in
// SeenFields, which is built from this table.
constexpr std::array manifest_fields = {
    FieldEntry<FirmwareManifest>{{"name"}, Slot::text, &FirmwareManifest::name},
    FieldEntry<FirmwareManifest>{{"version"}, Slot::text, &FirmwareManifest::version},
    FieldEntry<FirmwareManifest>{{"env"}, Slot::text, &FirmwareManifest::env},
    FieldEntry<FirmwareManifest>{{"chip"}, Slot::text, &FirmwareManifest::chip},
    FieldEntry<FirmwareManifest>{{"flash_size"}, Slot::text, &FirmwareManifest::flash_size},
    FieldEntry<FirmwareManifest>{{"baud"}, Slot::baud},
    FieldEntry<FirmwareManifest>{{"flash_mode"}, Slot::text, &FirmwareManifest::flash_mode},
    FieldEntry<FirmwareManifest>{{"flash_freq"}, Slot::text, &FirmwareManifest::flash_freq},
    FieldEntry<FirmwareManifest>{{"erase_flash"}, Slot::erase_flash},
    FieldEntry<FirmwareManifest>{{"files"}, Slot::files},
    FieldEntry<FirmwareManifest>{{"per_board", false}, Slot::per_board},
    FieldEntry<FirmwareManifest>{{"console_baud", false}, Slot::console_baud},
    FieldEntry<FirmwareManifest>{{"boot_check", false}, Slot::boot_check},
};
constexpr std::array file_fields = {
    FieldEntry<FlashFile>{{"offset"}, Slot::text, &FlashFile::offset},
    FieldEntry<FlashFile>{{"path"}, Slot::text, &FlashFile::path},
    FieldEntry<FlashFile>{{"fs", false}, Slot::fs},
};

std::string expected_text(Slot slot) {
    switch (slot) {
        case Slot::manifest: return "struct FirmwareManifest";
        case Slot::text: return "a string";
        case Slot::baud:
        case Slot::console_baud: return "u32";
        case Slot::boot_check: return "`required` or `off`";
        case Slot::erase_flash: return "a boolean";
        case Slot::files: return "a sequence";
        case Slot::file: return "struct FlashFile";
        case Slot::fs: return "a string";
        case Slot::per_board: return "struct PerBoard";
        case Slot::ignored: break;
    }
    return "any value";
}

// Maps the reader's events straight onto the records, so that a repeated key
// is seen (a DOM would keep only one) and every fault knows where it is.
class manifest_handler {
public:
    manifest_handler(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

    // To be called once, after the reader has ended, as it moves the record out. The handler
    // refuses only through its own fail(), which fills error_, so an empty error_ means the record
    // is complete. The qualified name below is needed because that member hides the free function.
    Result<FirmwareManifest> result() && {
        if (!error_.empty()) return oriel::fail(ErrorKind::refused_input, std::move(error_));
        return std::move(manifest_);
    }

    bool null() {
        if (skip_scalar()) return true;
        if (slot_ == Slot::fs) {
            // A null `fs` counts the same as an absent one.
            file().fs.reset();
            return value_done();
        }
        return invalid_type("null", consumed_);
    }

    bool boolean(bool value) {
        if (skip_scalar()) return true;
        if (slot_ == Slot::erase_flash) {
            manifest_.erase_flash = value;
            return value_done();
        }
        return invalid_type(value ? "boolean `true`" : "boolean `false`", consumed_);
    }

    // The reader sends integers with a minus sign here and the others to number_unsigned. For the
    // two baud slots -5 has the right type but not the range, hence invalid_value; elsewhere an
    // integer is the wrong type.
    bool number_integer(json::number_integer_t value) {
        if (skip_scalar()) return true;
        const std::string shown = "integer `" + std::to_string(value) + "`";
        if (slot_ == Slot::baud || slot_ == Slot::console_baud) return invalid_value(shown, number_end());
        return invalid_type(shown, number_end());
    }

    bool number_unsigned(json::number_unsigned_t value) {
        if (skip_scalar()) return true;
        const std::string shown = "integer `" + std::to_string(value) + "`";
        if (slot_ != Slot::baud && slot_ != Slot::console_baud) return invalid_type(shown, number_end());
        // 4294967295 still fits and 4294967296 does not. A `baud` of 0 is accepted, a
        // `console_baud` of 0 is not.
        if (value > std::numeric_limits<std::uint32_t>::max() || (slot_ == Slot::console_baud && value == 0))
            return invalid_value(shown, number_end());
        (slot_ == Slot::baud ? manifest_.baud : manifest_.console_baud) = static_cast<std::uint32_t>(value);
        return value_done();
    }

    // No slot takes a fraction or exponent, so 115200.0 is refused even for `baud`. Integers too
    // large for 64 bits also arrive here; `raw` shows them as written.
    bool number_float(json::number_float_t, const json::string_t& raw) {
        if (skip_scalar()) return true;
        return invalid_type("floating point `" + raw + "`", number_end());
    }

    bool string(json::string_t& value) {
        if (skip_scalar()) return true;
        switch (slot_) {
            case Slot::text: *text_target_ = std::move(value); return value_done();
            case Slot::fs: file().fs = std::move(value); return value_done();
            // There is no word for BootCheck::shown: leaving the key out is the way to get it.
            case Slot::boot_check:
                if (value == "required")
                    manifest_.boot_check = BootCheck::required;
                else if (value == "off")
                    manifest_.boot_check = BootCheck::off;
                else
                    return invalid_value("string \"" + value + "\"", consumed_);
                return value_done();
            default: return invalid_type("string \"" + value + "\"", consumed_);
        }
    }

    bool binary(json::binary_t&) { return fail("unexpected binary value", consumed_); }

    bool start_object(std::size_t) {
        if (skip_depth_ > 0 || slot_ == Slot::ignored) {
            ++skip_depth_;
            return true;
        }
        if (slot_ == Slot::per_board) {
            // Taken whole and read by its own reader once it ends.
            per_board_start_ = consumed_ - 1;
            ++skip_depth_;
            return true;
        }
        if (slot_ == Slot::manifest) {
            frames_.push_back(Frame::manifest);
        } else if (slot_ == Slot::file) {
            // The record is added before its keys arrive, since file() is the last element. The
            // seen marks start afresh so that each image is checked for its own missing and
            // repeated fields.
            manifest_.files.emplace_back();
            file_seen_ = oriel::json::SeenFields<file_fields.size()>(file_fields);
            frames_.push_back(Frame::file);
        } else {
            return invalid_type("map", consumed_);
        }
        slot_ = Slot::ignored;  // until a key names a field
        return true;
    }

    bool key(json::string_t& key) {
        if (skip_depth_ > 0) return true;
        if (frames_.back() == Frame::manifest) return select(manifest_seen_, manifest_fields, manifest_, key);
        return select(file_seen_, file_fields, file(), key);
    }

    bool end_object() {
        if (skip_depth_ > 0) return end_skipped();
        // Absent fields can only be known at the closing brace; an image with just `offset` fails
        // here for want of `path`.
        const auto missing =
            frames_.back() == Frame::manifest ? manifest_seen_.first_missing() : file_seen_.first_missing();
        if (missing) return fail(oriel::json::missing_field(*missing), consumed_);
        frames_.pop_back();
        return value_done();
    }

    bool start_array(std::size_t) {
        if (skip_depth_ > 0 || slot_ == Slot::ignored) {
            ++skip_depth_;
            return true;
        }
        // `files` is the only list that opens a frame, so end_array can pop without checking which
        // one it closes. An empty list passes.
        if (slot_ != Slot::files) return invalid_type("sequence", consumed_);
        frames_.push_back(Frame::files);
        slot_ = Slot::file;
        return true;
    }

    bool end_array() {
        if (skip_depth_ > 0) return end_skipped();
        frames_.pop_back();
        return value_done();
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& fault) {
        // Drop the reader's "[json.exception...] parse error at line 1, column 2: " lead-in;
        // the position goes at the end, like every other fault.
        std::string_view description = fault.what();
        // The bracketed id spells it "parse_error", so this search lands on the words after it,
        // and the next ": " ends the line and column. A message without these words is kept whole.
        const std::size_t lead = description.find("parse error");
        const std::size_t colon = lead == std::string_view::npos ? lead : description.find(": ", lead);
        if (colon != std::string_view::npos) description.remove_prefix(colon + 2);
        return fail(std::string(description), position);
    }

private:
    enum class Frame { manifest, files, file };

    FlashFile& file() { return manifest_.files.back(); }

    // A number is only reported once the reader has taken the byte after it.
    std::size_t number_end() const {
        if (consumed_ == 0) return 0;
        const char last = text_[consumed_ - 1];
        const bool in_number =
            (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' || last == '+' || last == '-';
        // In {"baud":-5} the reader has taken the closing brace, the 11th byte, when it reports
        // -5, so the number ends at 10. At the end of the text no further byte was taken and the
        // count stands.
        return in_number ? consumed_ : consumed_ - 1;
    }

    template <std::size_t N, class Record>
    bool select(oriel::json::SeenFields<N>& seen, const std::array<FieldEntry<Record>, N>& fields, Record& record,
                std::string_view key) {
        const auto index = seen.find(key);
        // Unknown keys are not marked, so they may repeat.
        if (!index) return ignore_next();
        if (!seen.mark(*index)) return fail(oriel::json::duplicate_field(key), consumed_);
        const FieldEntry<Record>& entry = fields[*index];
        slot_ = entry.slot;
        // Points into the record, for an image into a vector element. It stays valid because the
        // value follows its key directly, before another image can be added and move the elements.
        if (entry.text) text_target_ = &(record.*entry.text);
        return true;
    }

    bool ignore_next() {
        slot_ = Slot::ignored;
        return true;
    }

    // Scalars inside an ignored value, or an ignored scalar itself.
    bool skip_scalar() {
        if (skip_depth_ > 0) return true;
        if (slot_ != Slot::ignored) return false;
        value_done();
        return true;
    }

    bool end_skipped() {
        if (--skip_depth_ > 0) return true;
        if (slot_ == Slot::per_board) {
            // per_board_start_ is the index of the opening brace and consumed_ is one past the
            // closing one, so the slice is the whole object. The position added to a fault is the
            // end of that object.
            auto per_board = parse_per_board(text_.substr(per_board_start_, consumed_ - per_board_start_));
            if (!per_board) return fail(std::move(per_board.error().text), consumed_);
            manifest_.per_board = std::move(*per_board);
        }
        return value_done();
    }

    // After a value the next thing is a key in an object, or another element
    // in the image list.
    bool value_done() {
        if (frames_.empty()) {
            slot_ = Slot::ignored;
        } else {
            slot_ = frames_.back() == Frame::files ? Slot::file : Slot::ignored;
        }
        return true;
    }

    // Names the expected type from slot_, so it must run before value_done changes it.
    bool invalid_type(const std::string& unexpected, std::size_t at) {
        return fail(oriel::json::invalid_type(unexpected, expected_text(slot_)), at);
    }
    bool invalid_value(const std::string& unexpected, std::size_t at) {
        return fail(oriel::json::invalid_value(unexpected, expected_text(slot_)), at);
    }

    // The false makes the reader stop without another event, so the first fault is the one kept.
    bool fail(std::string message, std::size_t at) {
        error_ = std::move(message) + position_suffix(text_, at);
        return false;
    }

    std::string_view text_;
    // A reference to the caller's counter, which grows while the reader runs and must outlive the
    // handler.
    const std::size_t& consumed_;
    FirmwareManifest manifest_;
    std::string error_;
    std::vector<Frame> frames_;
    // What the next value must be; the outermost one has to be the manifest object.
    Slot slot_ = Slot::manifest;
    std::string* text_target_ = nullptr;
    // How many objects and lists are open within a skipped value; 0 means that events count.
    std::size_t skip_depth_ = 0;
    std::size_t per_board_start_ = 0;
    oriel::json::SeenFields<manifest_fields.size()> manifest_seen_{manifest_fields};
    oriel::json::SeenFields<file_fields.size()> file_seen_{file_fields};
};

}  // namespace

Result<FirmwareManifest> parse_manifest(std::string_view text) {
    if (!text::is_valid_utf8(text)) return fail(ErrorKind::refused_input, "stream did not contain valid UTF-8");

    // The reader would skip a byte-order mark; JSON text has none, so it is a
    // fault at the very first byte.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail(ErrorKind::refused_input, "expected value" + position_suffix(text, 1));
    }

    std::size_t consumed = 0;
    manifest_handler handler(text, consumed);
    const counting_iterator first(text.data(), &consumed);
    const counting_iterator last(text.data() + text.size(), &consumed);
    // The return value is left unused because the handler keeps the fault. Text after the object
    // is a syntax error to the reader and comes back through parse_error.
    json::sax_parse(first, last, &handler);
    return std::move(handler).result();
}

Result<FirmwareManifest> load_manifest(const std::filesystem::path& manifest_path) {
    const auto content = read_manifest_text(manifest_path);
    if (!content) return fail(content.error());
    return parse_manifest(*content);
}

bool has_littlefs_image(const FirmwareManifest& manifest) {
    return std::ranges::any_of(manifest.files, [](const FlashFile& file) { return file.fs == "littlefs"; });
}

}  // namespace oriel::catalogue
