// The GTK dialog's filter: GTK 3 matches patterns case by case, so the filter
// made from "*.csv" must still list SERIALS.CSV.
#include "shell/gtk/file_dialog.hpp"

#include <gtest/gtest.h>

namespace oriel::shell::gtk {
namespace {

bool lists(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

TEST(GtkFileFilter, ListsTheExtensionInAnyCaseAndNothingElse) {
    GtkFileFilter* filter = g_object_ref_sink(file_filter("*.csv"));
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "*.csv");
    struct Case {
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        {"serials.csv", true},      {"SERIALS.CSV", true},  {"产线 批次.Csv", true}, {".csv", true},
        {"serials.csv.bak", false}, {"serials.txt", false}, {"serialscsv", false},   {"serials.cs", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lists(filter, c.name), c.listed) << c.name;
    g_object_unref(filter);
}

}  // namespace
}  // namespace oriel::shell::gtk
