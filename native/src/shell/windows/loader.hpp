#pragma once

#include "shell/windows/com.hpp"

#include <WebView2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace oriel::shell::windows {

// Called on the window's thread once the environment exists, or with the
// failure that kept it from existing.
using EnvironmentReady = std::function<void(HRESULT, ICoreWebView2Environment*)>;

// Loads WebView2Loader.dll from `folder` (the executable's, never the DLL
// search path) and starts creating the WebView2 environment, with the
// browser's data in a writable folder of the user's named after `identifier`.
std::expected<void, std::string> create_environment(const std::optional<std::filesystem::path>& folder,
                                                    const std::string& identifier, EnvironmentReady ready);

}  // namespace oriel::shell::windows
