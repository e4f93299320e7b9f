// The manufacturing utility's CSV read into namespaces and items: only the
// console program's `nvs` command reads one (the window's jobs split their
// per-board CSV's lines only), so it has a file of its own.
#include "nvs/csv.hpp"

#include "nvs/encoding.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <string>
#include <utility>

namespace oriel::nvs {

namespace {

// Far larger than any NVS partition; a larger file is refused unread.
constexpr std::size_t file_size_limit = std::size_t{16} * 1024 * 1024;

// Asks for one byte more than the limit, so content of exactly 16 MiB passes and anything longer
// shows itself by its size.
Result<std::string> file_value(const std::filesystem::path& folder, const std::string& name) {
    const auto path = folder / platform::path_from_text(name);
    auto content = platform::read_file_head(path, file_size_limit + 1);
    if (!content) return fail(content.error().prefix("无法读取文件 " + platform::path_text(path) + ": "));
    if (content->size() > file_size_limit) {
        return fail(ErrorKind::refused_input, "文件 " + platform::path_text(path) + " 太大");
    }
    return content;
}

// Turns split rows into namespaces, one row at a time, and keeps the line number for messages.
// next_line() has to be called for each line, skipped ones included, or the numbers drift from the
// text; finish() comes last.
class RowReader {
public:
    explicit RowReader(const std::filesystem::path& folder) : folder_(folder) {}

    Result<void> row(const std::vector<std::string>& fields) {
        if (fields.size() != 4) {
            return refused("须有 4 列 (key,type,encoding,value)，这一行有 " + std::to_string(fields.size()) + " 列");
        }
        const std::string& key = fields[0];
        const std::string& type = fields[1];
        if (type == "namespace") {
            // The encoding and value columns of a namespace row are not looked at.
            namespaces_.push_back({key, {}});
            return {};
        }
        if (type != "data" && type != "file") return refused("未知的类型 \"" + type + "\" (namespace、data 或 file)");
        // Items go to the namespace opened last, so back() below needs at least one.
        if (namespaces_.empty()) return refused("第一个值之前须有 namespace 行");
        const auto encoding = encoding_named(fields[2]);
        if (!encoding) return refused("未知的编码 \"" + fields[2] + "\"");
        std::string value = fields[3];
        if (type == "file") {
            // Checked before the file is read, so a wrong encoding is reported even when the file
            // does not exist.
            if (is_integer(*encoding)) return refused("file 行的编码须为 string、hex2bin、base64 或 binary");
            auto content = file_value(folder_, value);
            if (!content) return fail(content.error().prefix(where()));
            value = std::move(*content);
        }
        // A file's content takes the same path as a value written in the row, so a `hex2bin` file
        // is decoded and a `binary` one taken as it is.
        auto item = encode_item(key, *encoding, value);
        if (!item) return fail(item.error().prefix(where()));
        namespaces_.back().items.push_back(std::move(*item));
        return {};
    }

    void next_line() { ++line_; }
    std::vector<Namespace> finish() && { return std::move(namespaces_); }

    std::unexpected<Error> refused(const std::string& why) const {
        return fail(ErrorKind::refused_input, where() + why);
    }

private:
    std::string where() const { return "CSV 第 " + std::to_string(line_) + " 行: "; }

    // Only a reference: the folder must outlive the reader.
    const std::filesystem::path& folder_;
    std::vector<Namespace> namespaces_;
    std::size_t line_ = 0;
};

}  // namespace

Result<std::vector<Namespace>> parse_csv(std::string_view text, const std::filesystem::path& folder) {
    RowReader reader(folder);
    bool first = true;
    while (!text.empty()) {
        // Lines are cut before quotes are looked at, so a quoted field cannot span two lines.
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line feed `end` is npos, and npos + 1 would wrap to 0: nothing would be
        // removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        reader.next_line();
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only truly empty lines are skipped; one holding just spaces counts as a row of one
        // column and is refused.
        if (line.empty() || line.starts_with('#')) continue;
        const auto fields = split_csv_fields(line);
        if (!fields) return reader.refused("引号没有闭合");
        // Only the first row that is not skipped can be the header. The same row further down
        // reaches row() and is refused for its unknown type "type".
        const bool header = first && *fields == std::vector<std::string>{"key", "type", "encoding", "value"};
        first = false;
        if (header) continue;
        if (auto read = reader.row(*fields); !read) return fail(read.error());
    }
    return std::move(reader).finish();
}

Result<std::vector<Namespace>> read_csv(const std::filesystem::path& csv) {
    auto text = platform::read_file_head(csv, file_size_limit + 1);
    if (!text) return fail(text.error().prefix("无法读取 " + platform::path_text(csv) + ": "));
    if (text->size() > file_size_limit) {
        return fail(ErrorKind::refused_input, platform::path_text(csv) + " 太大");
    }
    return parse_csv(*text, csv.parent_path());
}

}  // namespace oriel::nvs
