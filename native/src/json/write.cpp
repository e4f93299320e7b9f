/*
 * Serialises compactly with dump(), turning the library's exceptions into a system-kind error
 * result.
 */
#include "json/write.hpp"

namespace oriel::json {

Result<std::string> write_json(const nlohmann::ordered_json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(ErrorKind::system, e.what());
    }
}

}  // namespace oriel::json
