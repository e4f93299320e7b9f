#include "flashing/flash_log_counts.hpp"

#include "flashing/events.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string>
#include <vector>

namespace oriel::flashing {

namespace {

// RFC 4180 records fed piece by piece: a quoted field may hold commas, line
// breaks and doubled quotes; a record ends at a line break outside quotes.
class Records {
public:
    using Take = std::function<void(const std::vector<std::string>&)>;

    explicit Records(Take take) : take_(std::move(take)) {}

    void feed(std::string_view piece) {
        for (const char c : piece) {
            if (quoted_) {
                if (c == '"') {
                    quoted_ = false;
                    closed_ = true;
                } else {
                    field_ += c;
                }
                continue;
            }
            if (c == '"') {
                // A doubled quote inside a quoted field, or the opening quote.
                if (closed_) field_ += '"';
                quoted_ = closed_ || field_.empty();
                if (!quoted_) field_ += c;
            } else if (c == ',') {
                next_field();
            } else if (c == '\n') {
                end_record();
            } else if (c != '\r') {
                field_ += c;
            }
            closed_ = false;
        }
    }

    // A last record without its line break.
    void finish() {
        if (!quoted_ && (!field_.empty() || !fields_.empty())) end_record();
    }

private:
    void next_field() {
        fields_.push_back(std::move(field_));
        field_.clear();
    }

    void end_record() {
        next_field();
        take_(fields_);
        fields_.clear();
    }

    Take take_;
    std::vector<std::string> fields_;
    std::string field_;
    bool quoted_ = false;
    bool closed_ = false;  // the last character closed a quoted field
};

// "2026-12-16T14:05:09Z", as the log writes its times (fields of one digit
// and text after the "Z" are taken too). Read without sscanf, which would
// bring the C library's whole scanf (17 KB) into the Windows programs.
std::optional<std::chrono::sys_seconds> read_utc(std::string_view text) {
    std::size_t at = 0;
    // Up to `width` digits, then `after`.
    const auto field = [&](unsigned& value, std::size_t width, char after) {
        const char* begin = text.data() + at;
        const auto [stop, error] = std::from_chars(begin, text.data() + std::min(text.size(), at + width), value);
        if (error != std::errc{}) return false;
        at += static_cast<std::size_t>(stop - begin);
        if (at >= text.size() || text[at] != after) return false;
        ++at;
        return true;
    };
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!field(year, 4, '-') || !field(month, 2, '-') || !field(day, 2, 'T') || !field(hour, 2, ':') ||
        !field(minute, 2, ':') || !field(second, 2, 'Z')) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{second};
}

// Counts each record of `day`, fed piece by piece, by the columns the header names.
class DayCounter {
public:
    DayCounter(std::chrono::year_month_day day, DayOf day_of) : day_(day), day_of_(std::move(day_of)) {}

    void feed(std::string_view piece) { records_.feed(piece); }

    DayCounts finish() {
        records_.finish();
        return counts_;
    }

private:
    void take(const std::vector<std::string>& fields) {
        if (!header_read_) {
            header_read_ = true;
            time_ = column(fields, "time");
            success_ = column(fields, "success");
            message_ = column(fields, "message");
            return;
        }
        if (time_ >= fields.size() || success_ >= fields.size()) return;
        const auto time = read_utc(fields[time_]);
        if (!time || day_of_(*time) != day_) return;
        if (fields[success_] == "true") {
            ++counts_.succeeded;
        } else if (fields[success_] == "false" && !cancelled(fields)) {
            ++counts_.failed;
        }
    }

    static std::size_t column(const std::vector<std::string>& header, std::string_view name) {
        return static_cast<std::size_t>(std::ranges::find(header, name) - header.begin());
    }

    // By the message's first line: what follows it has changed over time.
    bool cancelled(const std::vector<std::string>& fields) const {
        static const std::string cancel_line = first_line(job_outcome(cancelled_error()).message);
        return message_ < fields.size() && first_line(fields[message_]) == cancel_line;
    }

    static std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

    std::chrono::year_month_day day_;
    DayOf day_of_;
    Records records_{[this](const std::vector<std::string>& fields) { take(fields); }};
    DayCounts counts_;
    bool header_read_ = false;
    std::size_t time_ = 0, success_ = 0, message_ = 0;
};

}  // namespace

std::chrono::year_month_day local_day(std::chrono::sys_seconds time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    return {std::chrono::year{parts.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
            std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
}

DayCounts count_day(std::string_view log, std::chrono::year_month_day day, const DayOf& day_of) {
    DayCounter counter(day, day_of);
    counter.feed(log);
    return counter.finish();
}

Result<DayCounts> count_today(const std::optional<std::filesystem::path>& path) {
    if (!path) return DayCounts{};
    DayCounter counter(local_day(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())),
                       local_day);
    auto read = platform::read_file_pieces(*path, [&](std::string_view piece) {
        counter.feed(piece);
        return true;
    });
    if (!read) {
        if (read.error().kind == ErrorKind::not_found) return DayCounts{};
        return fail(read.error().prefix(platform::path_text(*path) + ": "));
    }
    return counter.finish();
}

}  // namespace oriel::flashing
