/*
 * Connects WebKit's automation sessions to the application. One heap record carries the config and
 * the view callback to both signal handlers: the first describes the application to a new session
 * and connects the second, which answers requests for a view.
 */
#include "shell/gtk/automation.hpp"

#include <cstdio>

namespace oriel::shell::gtk {

namespace {

struct Automation {
    const AppConfig* config;
    MainViewFn main_view;
    gpointer data;
};

WebKitWebView* create_web_view(WebKitAutomationSession*, gpointer data) {
    const auto* automation = static_cast<Automation*>(data);
    return automation->main_view(automation->data);
}

void started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& config = *static_cast<Automation*>(data)->config;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config.product_name.c_str());
    // Parts the version text lacks keep their 0, so "1.4" is reported as 1.4.0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const AppConfig& config, MainViewFn main_view, gpointer data) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The record belongs to this connection: GLib runs the deleting lambda when the handler is
    // disconnected or the context is finalized. The handler connected to each session only borrows
    // it.
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(started), new Automation{&config, main_view, data},
        [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags{});
}

}  // namespace oriel::shell::gtk
