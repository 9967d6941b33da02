/*
 * Turns raw bytes into a checked Request and a Response back into bytes, and holds the percent and
 * form codecs for queries and bodies. feed() collects bytes until the blank line that ends the
 * head, has parse_head() check the head and work out where the body ends, then waits for that many
 * bytes. Any violation goes through fail(), which fixes the status to answer with. Complete and
 * failed are final: later calls to feed() change nothing, so a reader serves a single request.
 */
#include "http.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pig::idp {
namespace {

bool is_token_char(char c) {
    // The cast matters: isalnum is undefined for the negative values that bytes above 0x7f have
    // where char is signed.
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    // The comparison is exact and the first match wins, so a repeated header yields the value that
    // came first.
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return std::nullopt;
}

RequestReader::State RequestReader::fail(int status) {
    state_ = State::failed;
    error_status_ = status;
    buffer_.clear();
    return state_;
}

RequestReader::State RequestReader::feed(std::string_view bytes) {
    if (state_ != State::need_more) return state_;
    // Only what can still belong to the request is kept, so the buffer stays bounded.
    const std::size_t room = kMaxRequestBytes + 1 - buffer_.size();
    buffer_.append(bytes.substr(0, std::min(bytes.size(), room)));
    if (!head_done_) {
        const std::size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (buffer_.size() > kMaxRequestBytes) return fail(431);
            return state_;
        }
        if (parse_head(end) == State::failed) return state_;
    }
    // parse_head() has already made sure that head and body fit the limit together, so a full
    // buffer cannot leave this waiting. Without a Content-Length the body is empty and the request
    // completes at once; bytes past the body are dropped.
    if (buffer_.size() >= body_start_ + body_length_) {
        request_.body = buffer_.substr(body_start_, body_length_);
        buffer_.clear();
        state_ = State::complete;
    }
    return state_;
}

// Gets the offset of the blank line, which is also the length of the head without its last CRLF.
// On success it returns the unchanged need_more, and feed() then decides whether the body is
// there. The views point into buffer_, which fail() clears, so nothing may use them after a
// failure.
RequestReader::State RequestReader::parse_head(std::size_t head_length) {
    head_done_ = true;
    body_start_ = head_length + 4;
    std::string_view head(buffer_.data(), head_length);

    const std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    head = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);

    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are required. "GET /a?x=1 HTTP/1.1" has them at 3 and 10, which gives the
    // target "/a?x=1", the path "/a" and the query "x=1".
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return fail(400);
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!is_token(method) || target.empty() || target.front() != '/') return fail(400);
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail(400);
    // Something that is not HTTP at all is a malformed request (400); a well-formed name with
    // another version, such as HTTP/2.0, gets 505.
    if (version.substr(0, 5) != "HTTP/") return fail(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail(505);

    request_.method = std::string(method);
    const std::size_t q = target.find('?');
    request_.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) request_.query = std::string(target.substr(q + 1));

    std::optional<std::size_t> content_length;
    while (!head.empty()) {
        const std::size_t e = head.find("\r\n");
        std::string_view h = head.substr(0, e);
        head = e == std::string_view::npos ? std::string_view{} : head.substr(e + 2);
        const std::size_t colon = h.find(':');
        // Folded lines and blanks before the colon are refused (request smuggling).
        if (colon == std::string_view::npos || !is_token(h.substr(0, colon))) return fail(400);
        const std::string_view value = trim(h.substr(colon + 1));
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return fail(400);
        std::string name = lower(h.substr(0, colon));
        // Only Content-Length can delimit a body here, so a request that names any transfer coding
        // is turned down rather than read with a wrong length.
        if (name == "transfer-encoding") return fail(501);
        if (name == "content-length") {
            std::size_t n = 0;
            const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The number must fill the whole value: "5, 5", "+5" and "-5" are refused, and so is
            // one too large for size_t. A repeated header passes only if it gives the same number
            // again.
            if (value.empty() || ec != std::errc{} || p != value.data() + value.size())
                return fail(400);
            if (content_length && *content_length != n) return fail(400);
            content_length = n;
        }
        request_.headers.emplace_back(std::move(name), std::string(value));
    }
    body_length_ = content_length.value_or(0);
    // The length is tested alone first, because adding body_start_ to a huge value could wrap
    // around to a small sum and pass the second test.
    if (body_length_ > kMaxRequestBytes || body_start_ + body_length_ > kMaxRequestBytes)
        return fail(413);
    return state_;
}

const char* status_text(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

std::string serialize(const Response& response) {
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + status_text(response.status) + "\r\n";
    // Content-Length and Connection are added below for every response, so a handler that sets
    // them itself would send them twice.
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

Response text_response(int status, std::string body) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    // The newline is added before serialize() measures the body, so Content-Length counts it. An
    // empty body stays empty.
    if (!r.body.empty() && r.body.back() != '\n') r.body += '\n';
    return r;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Two digits must follow the percent sign: "%4" ends too early and gives nothing,
            // while "%41" gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // As an unsigned value the shift below stays within 0 to 15: byte 0xE9 gives 14 and 9, so
        // "%E9". A space becomes "%20", not '+'.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// Splits first and decodes afterwards, so an encoded '&' or '=' stays part of its name or value.
// "a=1&&b" gives a = "1" and b = "", and "a=b=c" gives a = "b=c".
std::optional<std::map<std::string, std::string>> parse_form(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        auto name = percent_decode(pair.substr(0, eq));
        auto value =
            percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        // Names are compared after decoding, so "a=1&%61=2" counts as a repeated name too.
        if (!out.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    }
    return out;
}

}  // namespace pig::idp
