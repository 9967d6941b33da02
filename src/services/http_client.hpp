// HTTP for the game's small services: a GET of a text and a POST of a body, each started at once
// and polled from the frame loop, which it never blocks.
//
// Ownership: the caller owns the request; destroying one that is still running cancels it (the
// transfer is aborted and its worker joined before the destructor returns). Results are handed
// over under the request's own lock, so poll() may be called from the main thread while the
// worker runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace pig::services {

struct HttpOptions {
    std::chrono::milliseconds timeout{10000};  // the whole transfer, connection included
    std::size_t max_response_bytes = 1024 * 1024;
};

struct HttpResult {
    enum class Kind {
        success,           // a 2xx answer; `body` holds it
        connection_error,  // no answer: refused, unresolved, timed out, cancelled
        protocol_error,    // an HTTP error status (`status`)
        data_error,        // an answer we would not take: too large, an unusable address
    };
    Kind kind = Kind::connection_error;
    long status = 0;
    std::string body;
    std::string error;  // what went wrong, for the log or the player's message
};

class HttpRequest {
  public:
    virtual ~HttpRequest() = default;
    // The result once the transfer has ended; nothing while it runs.
    virtual std::optional<HttpResult> poll() = 0;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual std::unique_ptr<HttpRequest> get(const std::string& url, const HttpOptions& o) = 0;
    virtual std::unique_ptr<HttpRequest> post(const std::string& url, const std::string& body,
                                              const std::string& content_type,
                                              const HttpOptions& o) = 0;

    // The live client (the libcurl one until another is installed; without the HTTP module,
    // one whose requests end at once in a connection error).
    static HttpClient& current();
    static void install(std::unique_ptr<HttpClient> client);
};

// Only http and https addresses are fetched; anything else is a data error without a transfer.
inline bool is_http_url(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 &&
           url.size() > colon + 3;
}

}  // namespace pig::services
