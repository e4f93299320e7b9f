/*
 * Runs the application's window on GTK and WebKitGTK and connects its page to the command
 * registry. build() prepares the web context and the page script while no view exists; run() then
 * queues the window's creation and blocks in the main loop. A text the page posts is parsed and
 * called on the registry, and the answer returns through the outbox, which carries events as well.
 * Closing the window and an end signal both lead to on_destroy, which detaches the outbox and ends
 * the loop.
 */
#include "shell/bridge_messages.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/file_dialog.hpp"
#include "shell/gtk/link_policy.hpp"
#include "shell/gtk/page_outbox.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/renderer.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/gtk/x_errors.hpp"
#include "shell/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

namespace oriel::shell {

namespace {

// The script-message channel the bridge script posts to.
constexpr const char* channel = "oriel";

// GTK callbacks, signal sources and queued calls hold a raw `this`, so the shell must outlive
// them.
class GtkShell final : public Shell {
public:
    explicit GtkShell(ShellOptions options) : options_(options) {}

    // Success means queued, not delivered: an item flushed while no view is attached is dropped.
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        outbox_->push(event_item(event, payload_json));
        return {};
    }

    // On the thread that runs the loop the lambda runs inside this call, so a refusal can reach
    // `done` before choose_file returns.
    void choose_file(bridge::FileQuestion question, bridge::FileChosen done) override {
        // GTK is touched on its own thread only.
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                std::unique_ptr<FileCall> call(static_cast<FileCall*>(data));
                call->shell->open_file_dialog(call->question, std::move(call->done));
                return G_SOURCE_REMOVE;
            },
            new FileCall{this, std::move(question), std::move(done)});
    }

    std::expected<void, std::string> build(AppContext context, const bridge::Registry& registry) override {
        // The choice travels in an environment variable, so it has to be set before WebKit reads
        // it.
        gtk::choose_renderer();
        // The window's class (X11) and application id (Wayland) come from the
        // program name: the identifier ties the window to its desktop entry,
        // and so to the name and icon that docks and window lists show.
        g_set_prgname(context.config.identifier.c_str());
        // Unlike gtk_init, this returns on failure instead of ending the process, so the caller
        // gets the reason.
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = std::getenv("DISPLAY");
            return std::unexpected(std::string("no graphical display could be opened (DISPLAY=") +
                                   (display ? display : "unset") +
                                   "); start it in a desktop session or under xvfb-run");
        }
        // Must follow GTK's start: it looks at the opened display and keeps GDK's handler to pass
        // other errors on.
        gtk::tolerate_foreign_window_destruction();
        context_ = std::move(context);
        registry_ = &registry;
        g_set_application_name(context_.config.product_name.c_str());

        web_context_ = webkit_web_context_get_default();
        // The scheme handler keeps the address of this table, hence the member and not the
        // parameter, which ends with build().
        gtk::register_page_scheme(web_context_, context_.pages);
        if (options_.automation) {
            gtk::allow_automation(
                web_context_, context_.config,
                [](gpointer self) { return static_cast<GtkShell*>(self)->open_main_window(); }, this);
        }

        content_ = webkit_user_content_manager_new();
        // With the channel "oriel" the page posts through
        // window.webkit.messageHandlers.oriel.postMessage(text).
        auto script =
            bridge_script(std::string("(text) => window.webkit.messageHandlers.") + channel + ".postMessage(text)");
        // Injection at document start puts the bridge in place before the page's own scripts run;
        // the two null lists leave no address out.
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user_script);
        webkit_user_script_unref(user_script);
        // The detail after "::" limits the handler to this channel. It is connected before the
        // channel is registered, so no message can arrive unheard.
        g_signal_connect(content_, (std::string("script-message-received::") + channel).c_str(), G_CALLBACK(on_message),
                         this);
        webkit_user_content_manager_register_script_message_handler(content_, channel);
        return {};
    }

    std::expected<void, std::string> run() override {
        // Asked to end by the system or a terminal: leave the way closing the
        // window does, so the program ends its tools and exits with 0.
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, this);
        // Creation waits for the loop because a failed view calls gtk_main_quit, which needs a
        // running gtk_main.
        g_idle_add(
            [](gpointer self) -> gboolean {
                static_cast<GtkShell*>(self)->open_main_window();
                return G_SOURCE_REMOVE;
            },
            this);
        gtk_main();
        // The loop ends the same way after a closed window and a failed view; only this value
        // tells them apart.
        if (setup_error_) return std::unexpected(*setup_error_);
        return {};
    }

private:
    // Bundles the arguments of one request, since g_main_context_invoke passes a single pointer.
    struct FileCall {
        GtkShell* shell;
        bridge::FileQuestion question;
        bridge::FileChosen done;
    };

    // Runs on the GTK thread only, so window_ and choosing_ need no lock. A refusal is answered
    // through `done` too.
    void open_file_dialog(const bridge::FileQuestion& question, bridge::FileChosen done) {
        if (window_ == nullptr) return done(std::unexpected(std::string("the window is not open")));
        if (choosing_) return done(std::unexpected(std::string("a file dialog is already open")));
        choosing_ = true;
        gtk::show_file_dialog(GTK_WINDOW(window_), question,
                              [this, done = std::move(done)](bridge::FileChoice choice) mutable {
                                  // Cleared first, so that `done` may ask for another dialog
                                  // without being refused.
                                  choosing_ = false;
                                  done(std::move(choice));
                              });
    }

    // Opens the window once: the loop's first turn and an automation session,
    // whichever comes first.
    WebKitWebView* open_main_window() {
        // Tests opened_ rather than view_: after a close or a failure, a later call gets null and
        // not a second window.
        if (opened_) return view_;
        opened_ = true;
        const auto& config = context_.config.main_window;
        // "is-controlled-by-automation" is construct-only, and WebKitWebDriver
        // refuses views created without it.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                             content_, "is-controlled-by-automation",
                                             static_cast<gboolean>(options_.automation), nullptr));
        if (!view_) {
            setup_error_ = "the web view could not be created";
            gtk_main_quit();
            return nullptr;
        }
        // Policy and outbox are in place before the load below, so the first navigation is already
        // judged and deliveries have a view.
        gtk::install_link_policy(view_);
        outbox_->attach(view_);

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
        gtk::set_window_icon(GTK_WINDOW(window));
        gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
        gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
        gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
        gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
        gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
        if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
        if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
        // The container takes over the view's floating reference, so the view goes with the window
        // and view_ is only borrowed.
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
        window_ = window;
        g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
        gtk_widget_show_all(window);
        if (config.focused) gtk_window_present(GTK_WINDOW(window));

        auto uri = std::string(gtk::page_origin) + "/" + config.first_page;
        webkit_web_view_load_uri(view_, uri.c_str());
        return view_;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // Pending answers may still hold the outbox; without a view it drops them instead of
        // touching a destroyed widget.
        self->outbox_->attach(nullptr);
        self->view_ = nullptr;
        self->window_ = nullptr;
        gtk_main_quit();
    }

    // GLib calls this from the main loop, not in signal context, so GTK may be used here.
    static gboolean on_end_signal(gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // The window goes at once; ending the tools may take a moment after.
        if (self->window_) {
            // Emits "destroy", so on_destroy clears the pointers and quits the loop.
            gtk_widget_destroy(self->window_);
        } else {
            gtk_main_quit();
        }
        // Keeping the source keeps GLib's signal handler installed, so a second signal does not
        // kill the process while the tools are ending.
        return G_SOURCE_CONTINUE;
    }

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // The bridge posts text; other values are ignored without an answer.
        if (!jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        auto call = parse_page_call(text);
        g_free(text);
        // Without a parsed call there is no id to answer to.
        if (!call) return;
        // The answer captures the outbox and not the shell, so it may come later and from another
        // thread.
        self->registry_->call(call->command, std::move(call->args),
                              [outbox = self->outbox_, id = std::move(call->id)](const bridge::Answer& answer) {
                                  outbox->push(answer_item(id, answer));
                              });
    }

    ShellOptions options_;
    AppContext context_;
    const bridge::Registry* registry_ = nullptr;
    // Has to be held by a shared_ptr: push() calls shared_from_this().
    std::shared_ptr<gtk::PageOutbox> outbox_ = std::make_shared<gtk::PageOutbox>();
    WebKitWebContext* web_context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    bool opened_ = false;
    bool choosing_ = false;
    std::optional<std::string> setup_error_;
};

}  // namespace

// Does not fail here: the options are only stored, and the display is first opened in build().
std::expected<std::unique_ptr<Shell>, std::string> make_shell(ShellOptions options) {
    return std::make_unique<GtkShell>(options);
}

}  // namespace oriel::shell
