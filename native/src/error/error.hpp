#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace oriel {

// What kind of thing went wrong. Code decides by the kind; the text is for
// people, and nothing reads it back.
enum class ErrorKind {
    cancelled,      // the job's stop was requested
    busy,           // another job or process holds it
    not_found,      // a file, folder, tool or port that is not there
    refused_input,  // input that is not as it must be: a request, an option, a manifest, a package
    system,         // the system failed or refused a call, or a result could not be delivered
    tool,           // the external tool failed
    device,         // the board did not answer, or answered with a failure
};

struct Error {
    ErrorKind kind = ErrorKind::system;
    std::string text;

    // The same failure, told inside a longer sentence.
    Error& prefix(std::string_view before) {
        text.insert(0, before);
        return *this;
    }
    Error& suffix(std::string_view after) {
        text += after;
        return *this;
    }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
    return std::unexpected(Error{kind, std::move(text)});
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace oriel
