#include "bridge/arguments.hpp"

#include <string>
#include <utility>
#include <vector>

namespace oriel::bridge {

namespace {

// Builds the value like the reader's own DOM builder, except that a member
// is appended, never merged into an earlier one of the same key.
class keeping_builder {
public:
    Arguments result() && { return std::move(root_); }

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Arguments::number_integer_t value) { return place(value); }
    bool number_unsigned(Arguments::number_unsigned_t value) { return place(value); }
    bool number_float(Arguments::number_float_t value, const std::string&) { return place(value); }
    bool string(std::string& value) { return place(std::move(value)); }
    bool binary(Arguments::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Arguments::object()); }
    bool start_array(std::size_t) { return open(Arguments::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& key) {
        key_ = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Only the innermost open container ever grows, so the pointers to the
    // ones around it stay valid.
    Arguments* add(Arguments value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Arguments& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        auto& members = static_cast<Arguments::object_t::Container&>(parent.get_ref<Arguments::object_t&>());
        members.emplace_back(std::move(key_), std::move(value));
        return &members.back().second;
    }

    bool place(Arguments value) {
        add(std::move(value));
        return true;
    }
    bool open(Arguments container) {
        open_.push_back(add(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Arguments root_;
    std::vector<Arguments*> open_;
    std::string key_;
};

}  // namespace

std::optional<Arguments> parse_arguments(std::string_view text) {
    keeping_builder builder;
    if (!Arguments::sax_parse(text, &builder)) return std::nullopt;
    return std::move(builder).result();
}

}  // namespace oriel::bridge
