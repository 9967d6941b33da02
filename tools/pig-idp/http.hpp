// The small part of HTTP/1.1 the provider speaks: one request per connection, read into a
// bounded buffer, answered and closed. No chunked bodies, no keep-alive.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pig::idp {

// Request line, headers and body together.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024;

struct Request {
    std::string method;
    std::string path;   // the target before '?', still percent-encoded
    std::string query;  // after '?', without it
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    // The value of a header (name in lower case); nothing when it is absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Reads one request from bytes as they arrive. Once it has failed, error_status() is the status
// to answer with (400, 413, 431, 501 or 505) and further bytes are ignored.
class RequestReader {
  public:
    enum class State { need_more, complete, failed };

    State feed(std::string_view bytes);
    State state() const { return state_; }
    const Request& request() const { return request_; }
    int error_status() const { return error_status_; }

  private:
    State fail(int status);
    State parse_head(std::size_t head_length);

    std::string buffer_;
    Request request_;
    std::size_t body_start_ = 0;
    std::size_t body_length_ = 0;
    bool head_done_ = false;
    State state_ = State::need_more;
    int error_status_ = 0;
};

const char* status_text(int status);

// The whole response on the wire, with Content-Length and "Connection: close".
std::string serialize(const Response& response);

// A response with a plain-text body.
Response text_response(int status, std::string body);

// Percent-decoding of a query or form value; '+' is a space in both. Nothing on a broken escape.
std::optional<std::string> percent_decode(std::string_view text);
// Everything but the unreserved characters (RFC 3986) percent-encoded.
std::string percent_encode(std::string_view text);

// name=value pairs joined by '&' (a query string or an application/x-www-form-urlencoded body).
// Nothing when an escape is broken or a name comes twice (a repeated parameter is ambiguous).
std::optional<std::map<std::string, std::string>> parse_form(std::string_view text);

}  // namespace pig::idp
