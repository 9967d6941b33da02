// A bounded HTTP(S) GET for small documents the server reads from elsewhere (identity providers'
// signing keys): a time-out for the whole transfer, a size limit, no redirects, http and https
// only.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace pig::server {

struct HttpGetLimits {
    std::chrono::milliseconds timeout{5000};
    std::size_t max_bytes = 256 * 1024;
};

// The body of a 200 answer; nothing (and `error` says why) on any failure.
std::optional<std::string> http_get(const std::string& url, const HttpGetLimits& limits,
                                    std::string* error);

}  // namespace pig::server
