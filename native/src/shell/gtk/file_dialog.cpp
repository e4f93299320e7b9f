#include "shell/gtk/file_dialog.hpp"

#include "text/ascii.hpp"

#include <memory>
#include <string>

namespace oriel::shell::gtk {

namespace {

std::string case_blind_glob(std::string_view pattern) {
    std::string glob;
    for (const char c : pattern) {
        const char lower = text::ascii_lower(c);
        const char upper = text::ascii_upper(c);
        if (lower == upper) {
            glob += c;
        } else {
            glob += std::string{'[', lower, upper, ']'};
        }
    }
    return glob;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<bridge::FileChosen> done(static_cast<bridge::FileChosen*>(data));
    bridge::FileChoice choice = std::nullopt;
    if (response == GTK_RESPONSE_ACCEPT) {
        // A chosen place that is not a local file (another machine's share
        // seen through GVfs) has no path a job could open.
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name != nullptr) {
            choice = std::filesystem::path(name);
            g_free(name);
        } else {
            choice = std::unexpected(std::string("the chosen file is not on this machine's disks"));
        }
    }
    g_object_unref(dialog);
    (*done)(std::move(choice));
}

}  // namespace

GtkFileFilter* file_filter(std::string_view pattern) {
    GtkFileFilter* filter = gtk_file_filter_new();
    const std::string name(pattern);
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_filter_add_pattern(filter, case_blind_glob(pattern).c_str());
    return filter;
}

void show_file_dialog(GtkWindow* parent, const bridge::FileQuestion& question, bridge::FileChosen done) {
    // The native dialog is the desktop's own (its portal inside a sandbox) and
    // GTK's file chooser elsewhere; either is modal to the window.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(question.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), file_filter(question.pattern));
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new bridge::FileChosen(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace oriel::shell::gtk
