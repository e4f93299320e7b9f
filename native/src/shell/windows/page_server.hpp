#pragma once

#include "shell/stored_pages.hpp"

#include <WebView2.h>

#include <string_view>

namespace oriel::shell::windows {

// Pages live under one secure origin. The .example top-level domain is
// reserved, so this host can never be a real site; WebView2 asks us for
// every request on it before touching the network.
inline constexpr std::string_view page_origin = "https://oriel-flint.example";
inline constexpr std::wstring_view page_origin_wide = L"https://oriel-flint.example";

// Asks `web_view` for every request on the page origin and answers each from
// `pages`, as the shared request resolution says. `pages` must outlive it.
HRESULT serve_pages(ICoreWebView2* web_view, ICoreWebView2Environment* environment, PageTable pages);

}  // namespace oriel::shell::windows
