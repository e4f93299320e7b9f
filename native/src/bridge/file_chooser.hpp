#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace oriel::bridge {

// What a page asks the system's "open file" dialog: its title and the one
// pattern of names it lists ("*.csv").
struct FileQuestion {
    std::string title;
    std::string pattern;
};

// The chosen file, nothing when the person dismissed the dialog, or why no
// dialog could be shown.
using FileChoice = std::expected<std::optional<std::filesystem::path>, std::string>;
using FileChosen = std::move_only_function<void(FileChoice)>;

// The system's file dialog, modal to the program's window: a shell has one,
// the console program none. Accepts calls from any thread and calls `done`
// exactly once, from any thread.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual void choose_file(FileQuestion question, FileChosen done) = 0;
};

}  // namespace oriel::bridge
