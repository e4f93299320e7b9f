#include "json/write.hpp"

namespace oriel::json {

std::expected<std::string, std::string> write_json(const nlohmann::ordered_json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace oriel::json
