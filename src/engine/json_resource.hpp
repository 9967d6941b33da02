// JSON resources of the assets (the configurations and tables that frontends and services read):
// one way to read them, parse them and report what is wrong with them. Like every resource, a
// missing or malformed one never ends the game: it is logged once and the caller goes on with
// what it had.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace pig::engine {

// The JSON object in `text`; fails with std::invalid_argument when the text is not JSON or its
// top level is not an object.
nlohmann::json parse_json_object(std::string_view text);

// Reads the resource at `path` as a JSON object and hands it to `read`, which fails with
// std::invalid_argument or a JSON error on values it cannot take. A missing resource, a text that
// is not a JSON object or a failing `read` is logged as "<what> <path>: <reason>; <consequence>"
// and gives false.
bool load_json_resource(std::string_view path, std::string_view what, std::string_view consequence,
                        const std::function<void(const nlohmann::json&)>& read);

}  // namespace pig::engine
