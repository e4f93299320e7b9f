#pragma once

#include "catalogue/manifest.hpp"

#include <string>

namespace oriel::catalogue {

// manifest.json's text for `manifest`, which load_manifest reads back as the
// same record: its fields in the order the format lists them, two spaces of
// indent, a line feed at the end. Text that is not UTF-8 is written with
// U+FFFD in its place.
std::string manifest_text(const FirmwareManifest& manifest);

}  // namespace oriel::catalogue
