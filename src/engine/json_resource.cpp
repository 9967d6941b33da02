/*
 * Reads a resource as a JSON object and passes it to the caller's reader, turning a missing file,
 * bad JSON or a rejected value into one log line and false.
 */
#include "engine/json_resource.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/resources.hpp"
#include "log/log.hpp"

namespace pig::engine {

nlohmann::json parse_json_object(std::string_view text) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(std::string("not JSON: ") + e.what());
    }
    // Valid JSON with another top level, such as [1, 2] or 3, is refused here.
    if (!doc.is_object()) throw std::invalid_argument("not a JSON object");
    return doc;
}

bool load_json_resource(std::string_view path, std::string_view what, std::string_view consequence,
                        const std::function<void(const nlohmann::json&)>& read) {
    const auto text = Resources::load_text(path);
    if (!text) {
        log::log_error("{} {} is missing; {}", what, path, consequence);
        return false;
    }
    auto unusable = [&](const std::exception& e) {
        log::log_error("{} {}: {}; {}", what, path, e.what(), consequence);
        return false;
    };
    // What `read` changed before it threw is not undone, and exceptions of other kinds pass
    // through to the caller.
    try {
        read(parse_json_object(*text));
    } catch (const std::invalid_argument& e) {
        return unusable(e);
    } catch (const nlohmann::json::exception& e) {
        return unusable(e);
    }
    return true;
}

}  // namespace pig::engine
