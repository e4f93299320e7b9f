#pragma once

#include <string>
#include <vector>

namespace oriel::cli {

// Rows of cells as lines of aligned columns, two spaces apart, each column as
// wide as its widest cell in terminal columns (a Chinese character takes
// two). The last cell of a line is not padded. Every line ends in a line feed.
std::string aligned_columns(const std::vector<std::vector<std::string>>& rows);

}  // namespace oriel::cli
