#pragma once

#include "error/error.hpp"
#include "nvs/item.hpp"

#include <cstddef>
#include <span>
#include <string>

namespace oriel::nvs {

inline constexpr std::size_t page_size = 4096;
// The generator keeps the last page empty for NVS's own garbage collection,
// so a partition holds data in all pages but one, and needs three at least.
inline constexpr std::size_t min_image_size = 3 * page_size;

// An NVS partition image of `size` bytes (a multiple of 4096, at least
// 0x3000) in format version 2, laid out page by page and entry by entry as
// Espressif's NVS partition generator lays out the same namespaces, so that
// both make the same bytes. Fails as refused input when an item does not
// fit: a key or name too long, a string longer than a page, or items that
// need more pages than the partition has.
Result<std::string> make_image(std::span<const Namespace> namespaces, std::size_t size);

}  // namespace oriel::nvs
