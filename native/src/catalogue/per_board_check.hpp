#pragma once

#include "catalogue/package_check.hpp"
#include "catalogue/partition_table.hpp"
#include "catalogue/per_board.hpp"

#include <vector>

namespace oriel::catalogue {

// Every fault of a package's `per_board` against its partition table (null
// when the package has none): the partition missing or not a data nvs one,
// a namespace or key NVS cannot hold, an unknown type or source, a field the
// source needs missing or one it does not take, a counter format that does
// not expand, a fixed value or a MAC that does not fit its type.
std::vector<Problem> check_per_board(const PerBoard& per_board, const std::vector<Partition>* table);

}  // namespace oriel::catalogue
