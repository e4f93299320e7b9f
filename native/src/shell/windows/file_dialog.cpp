/*
 * Asks the user for one file through the system's dialog and returns its path, no value after a
 * cancel, or an error text. The ComPtr objects release the dialog and the chosen item on every way
 * out.
 */
#include "shell/windows/file_dialog.hpp"

#include "platform/utf16.hpp"
#include "shell/windows/com.hpp"

#include <shobjidl.h>

namespace oriel::shell::windows {

using platform::windows::to_utf16;

bridge::FileChoice show_file_dialog(HWND owner, const bridge::FileQuestion& question) {
    ComPtr<IFileOpenDialog> dialog;
    const HRESULT made = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                            reinterpret_cast<void**>(dialog.put()));
    if (FAILED(made) || !dialog) return std::unexpected("the file dialog could not be created: " + hresult_text(made));
    FILEOPENDIALOGOPTIONS options = 0;
    // Read first, so that the flags below add to the dialog's defaults instead of replacing them.
    dialog->GetOptions(&options);
    // Only a file on a disk: a job opens it by its path.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    const std::wstring title = to_utf16(question.title);
    // The filter entry points into this string, which must outlive SetFileTypes. "*.txt" would be
    // both label and filter.
    const std::wstring pattern = to_utf16(question.pattern);
    // The system's patterns ignore case already.
    const COMDLG_FILTERSPEC types[] = {{pattern.c_str(), pattern.c_str()}};
    dialog->SetFileTypes(1, types);
    dialog->SetTitle(title.c_str());

    const HRESULT shown = dialog->Show(owner);
    // A cancel arrives as a failed HRESULT, so it is tested before FAILED.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(shown)) return std::unexpected("the file dialog could not be shown: " + hresult_text(shown));
    ComPtr<IShellItem> item;
    if (const HRESULT got = dialog->GetResult(item.put()); FAILED(got) || !item) {
        return std::unexpected("the file dialog gave no file: " + hresult_text(got));
    }
    LPWSTR path = nullptr;
    if (const HRESULT named = item->GetDisplayName(SIGDN_FILESYSPATH, &path); FAILED(named)) {
        return std::unexpected("the chosen file has no path: " + hresult_text(named));
    }
    // Copies the path and frees the shell's buffer.
    return std::filesystem::path(take_co_string(path));
}

}  // namespace oriel::shell::windows
