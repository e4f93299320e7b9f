#include "shell/windows/main_window.hpp"

#include "platform/utf16.hpp"

namespace oriel::shell::windows {

namespace {

constexpr const wchar_t* window_class = L"oriel-flint-main";
// The icon group's id in the executable's resources.
constexpr int app_icon_id = 1;

// The configured size is the content's, in logical pixels: scale it to the
// window's monitor and add the frame around it.
void size_to_content(HWND window, int width, int height, DWORD style, DWORD extended) {
    // 96 dpi is the 100 percent scale. It stays in force when user32.dll has no GetDpiForWindow,
    // as on older Windows, or when the call returns 0.
    UINT dpi = 96;
    using DpiForWindowFn = UINT(WINAPI*)(HWND);
    if (auto dpi_for_window = reinterpret_cast<DpiForWindowFn>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")))) {
        if (UINT found = dpi_for_window(window); found != 0) dpi = found;
    }
    // At 144 dpi a content size of 800 by 600 becomes 1200 by 900. Adding the frame can push left
    // and top below zero, so the outer size is the difference of the edges.
    RECT frame{0, 0, ::MulDiv(width, static_cast<int>(dpi), 96), ::MulDiv(height, static_cast<int>(dpi), 96)};
    ::AdjustWindowRectEx(&frame, style, FALSE, extended);
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::expected<void, std::string> register_main_window_class(WNDPROC procedure) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.hIcon = ::LoadIconW(type.hInstance, MAKEINTRESOURCEW(app_icon_id));
    type.hIconSm = type.hIcon;
    type.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour is passed as its index plus one, because index 0 would otherwise read as no
    // brush.
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = window_class;
    if (::RegisterClassExW(&type) == 0) {
        return std::unexpected("the window class could not be registered: " +
                               platform::windows::error_text(::GetLastError()));
    }
    return {};
}

std::expected<HWND, std::string> open_main_window(const WindowConfig& config, void* owner) {
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!config.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    // This replaces the whole style, so `resizable` has no effect on a window without decorations.
    if (!config.decorations) style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    const DWORD extended = config.always_on_top ? WS_EX_TOPMOST : 0;

    HWND window = ::CreateWindowExW(extended, window_class, platform::windows::to_utf16(config.title).c_str(), style,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), owner);
    if (window == nullptr) {
        return std::unexpected("the window could not be created: " + platform::windows::error_text(::GetLastError()));
    }
    size_to_content(window, config.width, config.height, style, extended);
    // Only the user's close command is greyed. A WM_CLOSE posted by the program still closes the
    // window.
    if (!config.closable) ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    ::ShowWindow(window, config.fullscreen || config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    if (config.focused) ::SetForegroundWindow(window);
    ::UpdateWindow(window);
    return window;
}

}  // namespace oriel::shell::windows
