/*
 * Filters what the web view may load, as the handler of its "decide-policy" signal. Each
 * navigation or new-window request is turned into a LinkClick, judged by decide_navigation, and
 * then left to WebKit, passed to the system's default handler or dropped. It keeps no state
 * between calls.
 */
#include "shell/gtk/link_policy.hpp"

#include "shell/gtk/page_scheme.hpp"
#include "shell/navigation_policy.hpp"

#include <cstdio>

namespace oriel::shell::gtk {

namespace {

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves the decision to WebKit's default handling. Response decisions carry no
    // navigation action, so they must leave before the cast below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only a real click on a link can reach the system's handler; the click's
    // "not prevented by the page" condition holds by construction, since a
    // prevented click never starts a navigation.
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const LinkClick navigation{
        .uri = uri,
        .primary_button = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                          webkit_navigation_action_get_mouse_button(action) == 1,
        .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
        .alt = (modifiers & GDK_MOD1_MASK) != 0,
        .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
        .shift = (modifiers & GDK_SHIFT_MASK) != 0,
        .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
    };
    // A Ctrl-click on an https link to another site arrives with new_window false, fails the
    // origin test and still gets open_outside through its ctrl flag.
    const NavigationVerdict verdict = decide_navigation(navigation, page_origin);
    if (verdict == NavigationVerdict::follow) return FALSE;
    if (verdict == NavigationVerdict::open_outside) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
            std::fprintf(stderr, "cannot open %s: %s\n", uri, error->message);
            g_error_free(error);
        }
    }
    // Reached for cancel and open_outside alike, so a failed launch is only logged and the view
    // still stays on its page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void install_link_policy(WebKitWebView* view) { g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr); }

}  // namespace oriel::shell::gtk
