/*
 * Performs one blocking GET with a fresh curl handle and collects the body in memory through a
 * write callback. Failures, including a status other than 200, come back as an empty optional with
 * a reason. The call can last as long as the time-out, so the caller should not hold a lock others
 * need.
 */
#include "http_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace pig::server {
namespace {

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool too_big = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // A body of exactly the limit passes; the first block that would exceed it is refused whole.
    if (sink->body.size() + n > sink->limit) {
        sink->too_big = true;
        return 0;  // makes curl stop with a write error
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

std::optional<std::string> http_get(const std::string& url, const HttpGetLimits& limits,
                                    std::string* error) {
    // curl_global_init is not thread-safe; every later call is.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        // The caller may pass null when the reason does not matter.
        if (error) *error = why;
        return std::nullopt;
    };
    if (!curl) return fail("curl_easy_init failed");
    Sink sink;
    sink.limit = limits.max_bytes;
    const long ms = static_cast<long>(limits.timeout.count());
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // a time-out must not raise a signal in a thread
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
    // This stops a transfer whose announced length is too large; write_body counts the bytes of
    // one that announces none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(c);
    // Tested before rc, because curl reports the stop made by write_body as a mere write error.
    if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
        return fail("more than " + std::to_string(limits.max_bytes) + " bytes");
    }
    if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 301 or 302 also ends here as a failure.
    if (status != 200) return fail("HTTP status " + std::to_string(status));
    return std::move(sink.body);
}

}  // namespace pig::server
