/*
 * Loads the WebView2 loader at run time and has it start a browser environment. Errors up to the
 * start are returned directly; after that, `ready` receives the environment or the failure through
 * a COM handler.
 */
#include "shell/windows/loader.hpp"

#include "platform/utf16.hpp"
#include "shell/windows/com_handler.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace oriel::shell::windows {

namespace {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Beside the executable is not writable in a per-machine install, so the
// browser's data goes under the user's local app data.
std::wstring user_data_folder(const std::string& identifier) {
    // Stays null if the lookup fails; CoTaskMemFree accepts that, and the folder is returned
    // empty.
    PWSTR local = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local) {
        // The identifier "demo" gives "demo\WebView2" under local app data, so each application
        // keeps its own browser data.
        folder = std::wstring(local) + L"\\" + platform::windows::to_utf16(identifier) + L"\\WebView2";
    }
    ::CoTaskMemFree(local);
    return folder;
}

}  // namespace

std::expected<void, std::string> create_environment(const std::optional<std::filesystem::path>& folder,
                                                    const std::string& identifier, EnvironmentReady ready) {
    const std::filesystem::path loader_path =
        folder ? *folder / L"WebView2Loader.dll" : std::filesystem::path(L"WebView2Loader.dll");
    // The module is left loaded, as the start it makes goes on after this function returns.
    HMODULE loader = ::LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) {
        return std::unexpected("WebView2Loader.dll could not be loaded: " +
                               platform::windows::error_text(::GetLastError()));
    }
    auto create = reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) return std::unexpected("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");

    // Owns `ready` for as long as anyone holds a reference, so the local pointer may go when this
    // function returns. S_OK goes back in either case, because `ready` is told the result itself.
    auto handler =
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [ready = std::move(ready)](HRESULT result, ICoreWebView2Environment* environment) {
                ready(result, environment);
                return S_OK;
            });
    const std::wstring data_folder = user_data_folder(identifier);
    // The first null selects the installed runtime, the last one default options. An empty data
    // folder is passed as null, which leaves the location to WebView2.
    const HRESULT started =
        create(nullptr, data_folder.empty() ? nullptr : data_folder.c_str(), nullptr, handler.get());
    if (FAILED(started)) return std::unexpected("the WebView2 runtime could not be started: " + hresult_text(started));
    return {};
}

}  // namespace oriel::shell::windows
