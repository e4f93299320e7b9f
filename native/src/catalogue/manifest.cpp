#include "catalogue/manifest.hpp"

#include "text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

namespace oriel::catalogue {

namespace {

using json = nlohmann::json;

// Opens through the path's own characters: on Windows the wide name, since a
// narrow one would be read in the ANSI code page and miss most non-ASCII names.
std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_for_reading(path), &std::fclose);
    if (!file) return std::unexpected(std::generic_category().message(errno));
    std::string content;
    std::array<char, 16 * 1024> buffer;
    while (true) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        content.append(buffer.data(), n);
        if (n < buffer.size()) break;
    }
    // A directory opens fine on POSIX and only fails here, with EISDIR.
    if (std::ferror(file.get())) return std::unexpected(std::generic_category().message(errno));
    return content;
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
    std::size_t* consumed_;
};

// " at line L column C" for the last byte of text[0, end): columns count
// bytes from 1, and a fault right after a line feed sits at column 0.
std::string position_suffix(std::string_view text, std::size_t end) {
    const std::string_view before = text.substr(0, end);
    const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t column = last_newline == std::string_view::npos ? end : end - last_newline - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Where a value that the handler rejects goes.
enum class Slot { manifest, text, baud, erase_flash, files, file, fs, ignored };

enum class ManifestField { name, version, env, chip, flash_size, baud, flash_mode, flash_freq, erase_flash, files };
constexpr std::array<const char*, 10> manifest_keys = {"name",       "version",    "env",        "chip",
                                                       "flash_size", "baud",       "flash_mode", "flash_freq",
                                                       "erase_flash", "files"};
enum class FileField { offset, path, fs };
constexpr std::array<const char*, 3> file_keys = {"offset", "path", "fs"};

template <std::size_t N>
std::optional<std::size_t> key_index(const std::array<const char*, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (key == keys[i]) return i;
    }
    return std::nullopt;
}

std::string expected_text(Slot slot) {
    switch (slot) {
        case Slot::manifest: return "struct FirmwareManifest";
        case Slot::text: return "a string";
        case Slot::baud: return "u32";
        case Slot::erase_flash: return "a boolean";
        case Slot::files: return "a sequence";
        case Slot::file: return "struct FlashFile";
        case Slot::fs: return "a string";
        case Slot::ignored: break;
    }
    return "any value";
}

// Maps the reader's events straight onto the records, so that a repeated key
// is seen (a DOM would keep only one) and every fault knows where it is.
class manifest_handler {
public:
    manifest_handler(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

    std::expected<FirmwareManifest, std::string> result() && {
        if (!error_.empty()) return std::unexpected(std::move(error_));
        return std::move(manifest_);
    }

    bool null() {
        if (skip_scalar()) return true;
        if (slot_ == Slot::fs) {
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

    bool number_integer(json::number_integer_t value) {
        if (skip_scalar()) return true;
        const std::string shown = "integer `" + std::to_string(value) + "`";
        if (slot_ == Slot::baud) return invalid_value(shown, number_end());
        return invalid_type(shown, number_end());
    }

    bool number_unsigned(json::number_unsigned_t value) {
        if (skip_scalar()) return true;
        const std::string shown = "integer `" + std::to_string(value) + "`";
        if (slot_ != Slot::baud) return invalid_type(shown, number_end());
        if (value > std::numeric_limits<std::uint32_t>::max()) return invalid_value(shown, number_end());
        manifest_.baud = static_cast<std::uint32_t>(value);
        return value_done();
    }

    bool number_float(json::number_float_t, const json::string_t& raw) {
        if (skip_scalar()) return true;
        return invalid_type("floating point `" + raw + "`", number_end());
    }

    bool string(json::string_t& value) {
        if (skip_scalar()) return true;
        switch (slot_) {
            case Slot::text: *text_target_ = std::move(value); return value_done();
            case Slot::fs: file().fs = std::move(value); return value_done();
            default: return invalid_type("string \"" + value + "\"", consumed_);
        }
    }

    bool binary(json::binary_t&) { return fail("unexpected binary value", consumed_); }

    bool start_object(std::size_t) {
        if (skip_depth_ > 0 || slot_ == Slot::ignored) {
            ++skip_depth_;
            return true;
        }
        if (slot_ == Slot::manifest) {
            frames_.push_back(Frame::manifest);
        } else if (slot_ == Slot::file) {
            manifest_.files.emplace_back();
            file_seen_ = {};
            frames_.push_back(Frame::file);
        } else {
            return invalid_type("map", consumed_);
        }
        slot_ = Slot::ignored;  // until a key names a field
        return true;
    }

    bool key(json::string_t& key) {
        if (skip_depth_ > 0) return true;
        if (frames_.back() == Frame::manifest) {
            const auto index = key_index(manifest_keys, key);
            if (!index) return ignore_next();
            if (manifest_seen_[*index]) return duplicate(key);
            manifest_seen_[*index] = true;
            select_manifest_field(static_cast<ManifestField>(*index));
        } else {
            const auto index = key_index(file_keys, key);
            if (!index) return ignore_next();
            if (file_seen_[*index]) return duplicate(key);
            file_seen_[*index] = true;
            select_file_field(static_cast<FileField>(*index));
        }
        return true;
    }

    bool end_object() {
        if (skip_depth_ > 0) return end_skipped();
        if (frames_.back() == Frame::manifest) {
            for (std::size_t i = 0; i < manifest_keys.size(); ++i) {
                if (!manifest_seen_[i]) return missing(manifest_keys[i]);
            }
        } else {
            // `fs` may be left out: it is optional.
            for (std::size_t i = 0; i < 2; ++i) {
                if (!file_seen_[i]) return missing(file_keys[i]);
            }
        }
        frames_.pop_back();
        return value_done();
    }

    bool start_array(std::size_t) {
        if (skip_depth_ > 0 || slot_ == Slot::ignored) {
            ++skip_depth_;
            return true;
        }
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
        const bool in_number = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' ||
                               last == '+' || last == '-';
        return in_number ? consumed_ : consumed_ - 1;
    }

    void select_manifest_field(ManifestField field) {
        switch (field) {
            case ManifestField::name: return expect_text(manifest_.name);
            case ManifestField::version: return expect_text(manifest_.version);
            case ManifestField::env: return expect_text(manifest_.env);
            case ManifestField::chip: return expect_text(manifest_.chip);
            case ManifestField::flash_size: return expect_text(manifest_.flash_size);
            case ManifestField::flash_mode: return expect_text(manifest_.flash_mode);
            case ManifestField::flash_freq: return expect_text(manifest_.flash_freq);
            case ManifestField::baud: slot_ = Slot::baud; return;
            case ManifestField::erase_flash: slot_ = Slot::erase_flash; return;
            case ManifestField::files: slot_ = Slot::files; return;
        }
    }

    void select_file_field(FileField field) {
        switch (field) {
            case FileField::offset: return expect_text(file().offset);
            case FileField::path: return expect_text(file().path);
            case FileField::fs: slot_ = Slot::fs; return;
        }
    }

    void expect_text(std::string& target) {
        slot_ = Slot::text;
        text_target_ = &target;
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
        if (--skip_depth_ == 0) value_done();
        return true;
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

    bool invalid_type(const std::string& unexpected, std::size_t at) {
        return fail("invalid type: " + unexpected + ", expected " + expected_text(slot_), at);
    }
    bool invalid_value(const std::string& unexpected, std::size_t at) {
        return fail("invalid value: " + unexpected + ", expected " + expected_text(slot_), at);
    }
    bool duplicate(std::string_view key) { return fail("duplicate field `" + std::string(key) + "`", consumed_); }
    bool missing(std::string_view key) { return fail("missing field `" + std::string(key) + "`", consumed_); }

    bool fail(std::string message, std::size_t at) {
        error_ = std::move(message) + position_suffix(text_, at);
        return false;
    }

    std::string_view text_;
    const std::size_t& consumed_;
    FirmwareManifest manifest_;
    std::string error_;
    std::vector<Frame> frames_;
    Slot slot_ = Slot::manifest;
    std::string* text_target_ = nullptr;
    std::size_t skip_depth_ = 0;
    std::array<bool, manifest_keys.size()> manifest_seen_{};
    std::array<bool, file_keys.size()> file_seen_{};
};

}  // namespace

std::expected<FirmwareManifest, std::string> load_manifest(const std::filesystem::path& manifest_path) {
    auto content = read_file(manifest_path);
    if (!content) return std::unexpected(std::move(content.error()));
    const std::string& text = *content;
    if (!text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));

    // The reader would skip a byte-order mark; JSON text has none, so it is a
    // fault at the very first byte.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("expected value" + position_suffix(text, 1));
    }

    std::size_t consumed = 0;
    manifest_handler handler(text, consumed);
    const counting_iterator first(text.data(), &consumed);
    const counting_iterator last(text.data() + text.size(), &consumed);
    json::sax_parse(first, last, &handler);
    return std::move(handler).result();
}

}  // namespace oriel::catalogue
