/*
 * Lays out the rows in two passes: the first finds each column's width, the second pads the cells
 * to it.
 */
#include "cli/text_columns.hpp"

#include "text/display_width.hpp"

#include <algorithm>

namespace oriel::cli {

std::string aligned_columns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], text::display_columns(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            // The width is the column's maximum, so the subtraction cannot wrap: a 2-column cell
            // in a 5-column one gets 5 - 2 + 2 = 5 spaces.
            if (i + 1 < row.size()) text.append(widths[i] - text::display_columns(row[i]) + 2, ' ');
        }
        text += '\n';
    }
    return text;
}

}  // namespace oriel::cli
