/*
 * Runs xdg-open on a folder and waits for it, so a missing tool, failed start or nonzero exit
 * becomes an error.
 */
#include "platform/open_folder.hpp"

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace oriel::platform {

Result<void> open_folder(const std::filesystem::path& folder) {
    const auto opener = find_on_search_path("xdg-open");
    if (!opener) return fail(ErrorKind::not_found, "xdg-open not found on PATH");
    auto child = ChildProcess::start(*opener, {path_text(folder)});
    if (!child) return fail(child.error());
    // xdg-open hands the folder to the desktop's file manager and returns.
    auto ended = child->wait();
    if (!ended) return fail(ended.error());
    // Death by a signal lands here too: wait() reports 128 plus its number, so SIGKILL gives 137.
    if (ended->code != 0) {
        return fail(ErrorKind::system, "xdg-open exited with code " + std::to_string(ended->code));
    }
    return {};
}

}  // namespace oriel::platform
