// Reading requests: every case is fed whole, in chunks of 10 and one byte at a time, since a
// socket may split a request anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http.hpp"
#include "idp_support.hpp"

namespace pig::idp {
namespace {

// npos stands for feeding the whole text in one call.
constexpr std::size_t kChunkSizes[] = {1, 10, std::string::npos};

// Only the state after the last chunk comes back. A reader that was complete or failed earlier
// must therefore stay so: in bytes_after_the_body_are_not_the_body, fed byte by byte, it is
// complete at ab and still gets the rest.
RequestReader::State feed_in_chunks(RequestReader& reader, const std::string& bytes,
                                    std::size_t chunk) {
    if (chunk == std::string::npos) return reader.feed(bytes);
    // With no bytes the loop does not run, and the reader's present state is the answer.
    RequestReader::State state = reader.state();
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        state = reader.feed(std::string_view(bytes).substr(at, chunk));
    return state;
}

// A form post of exactly `total` bytes, head and body.
std::string post_of_size(std::size_t total) {
    // The body length and the number of its digits in the head depend on each other, so the length
    // is counted down until both fit. For a total of 1000 the head is 42 characters plus the
    // digits, and 955 fits: 45 + 955.
    for (std::size_t body = total;; --body) {
        const std::string head =
            "POST /token HTTP/1.1\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
        if (head.size() + body == total) return head + std::string(body, 'b');
    }
}

// The request must contain the blank line that ends the head; the 4 steps over its two line ends.
std::string body_of(const std::string& request) {
    return request.substr(request.find("\r\n\r\n") + 4);
}

struct GoodRequest {
    const char* name;
    std::string bytes;
    std::string method, path, query, body;
};

const std::vector<GoodRequest>& good_requests() {
    // The query is expected as it was sent, with %20 still encoded; decoding is the work of
    // parse_form. Being static, the large row is built once.
    static const std::vector<GoodRequest> rows = {
        {"plain_get", "GET /jwks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET", "/jwks", "", ""},
        {"query_http10", "GET /authorize?a=1&b=%20 HTTP/1.0\r\n\r\n", "GET", "/authorize",
         "a=1&b=%20", ""},
        {"form_post",
         "POST /token HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 7\r\n\r\ncode=ab",
         "POST", "/token", "", "code=ab"},
        {"header_name_any_case", "POST /token HTTP/1.1\r\nCONTENT-length:   3 \r\n\r\nxyz", "POST",
         "/token", "", "xyz"},
        {"bytes_after_the_body_are_not_the_body",
         "POST /token HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET / HTTP/1.1\r\n\r\n", "POST",
         "/token", "", "ab"},
        {"largest_allowed", post_of_size(kMaxRequestBytes), "POST", "/token", "",
         body_of(post_of_size(kMaxRequestBytes))},
    };
    return rows;
}

TEST(IdpRequestReader, ReadsWellFormedRequestsHoweverTheyAreSplit) {
    for (const auto& row : good_requests()) {
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.name) + " chunk " + std::to_string(chunk));
            // A reader keeps its state between calls, so each way of splitting starts with a new
            // one.
            RequestReader reader;
            ASSERT_EQ(feed_in_chunks(reader, row.bytes, chunk), RequestReader::State::complete);
            const Request& r = reader.request();
            EXPECT_EQ(r.method, row.method);
            EXPECT_EQ(r.path, row.path);
            EXPECT_EQ(r.query, row.query);
            EXPECT_EQ(r.body, row.body);
        }
    }
}

TEST(IdpRequestReader, HeadersAreFoundByLowerCaseNameWithBlanksTrimmed) {
    RequestReader reader;
    // Without a Content-Length the request is complete at the blank line. Blanks and tabs on both
    // sides of a value go, so text/plain remains.
    ASSERT_EQ(reader.feed("POST /token HTTP/1.1\r\nContent-Type:  text/plain\t\r\nX-A: 1\r\n\r\n"),
              RequestReader::State::complete);
    EXPECT_EQ(reader.request().header("content-type"), "text/plain");
    EXPECT_EQ(reader.request().header("x-a"), "1");
    EXPECT_EQ(reader.request().header("content-length"), std::nullopt);
}

struct BadRequest {
    const char* name;
    std::string bytes;
    int status;
};

TEST(IdpRequestReader, RefusesMalformedOrOversizedRequestsWithTheirStatus) {
    // The padding alone is as long as the limit, so the head passes it before its blank line. That
    // has a status of its own, 431, while 413 is for bodies.
    const std::string big_head =
        "GET /jwks HTTP/1.1\r\nX-Pad: " + std::string(kMaxRequestBytes, 'p') + "\r\n\r\n";
    // One byte more than the largest_allowed row, so the two together fix the limit from both
    // sides.
    const std::string one_too_many = post_of_size(kMaxRequestBytes + 1);
    // length_beyond_limit sends no body: the announced 20000 is enough for 413. A length that does
    // not fit a number is malformed instead and gets 400.
    const std::vector<BadRequest> rows = {
        {"not_http", "GARBAGE\r\n\r\n", 400},
        {"other_version", "GET /jwks HTTP/2.0\r\n\r\n", 505},
        {"not_a_version", "GET /jwks FTP/1.1\r\n\r\n", 400},
        {"absolute_form_target", "GET http://x/jwks HTTP/1.1\r\n\r\n", 400},
        {"two_spaces", "GET  /jwks HTTP/1.1\r\n\r\n", 400},
        {"control_in_target", "GET /jw\x01ks HTTP/1.1\r\n\r\n", 400},
        {"header_without_colon", "GET /jwks HTTP/1.1\r\nNoColon\r\n\r\n", 400},
        {"blank_before_colon", "GET /jwks HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"folded_header", "GET /jwks HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 400},
        {"chunked_body", "POST /token HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"two_lengths", "POST /token HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         400},
        {"negative_length", "POST /token HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"length_not_a_number", "POST /token HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"length_beyond_limit", "POST /token HTTP/1.1\r\nContent-Length: 20000\r\n\r\n", 413},
        {"length_overflows",
         "POST /token HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"one_byte_too_many", one_too_many, 413},
        {"head_beyond_limit", big_head, 431},
    };
    for (const auto& row : rows) {
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(std::string(row.name) + " chunk " + std::to_string(chunk));
            RequestReader reader;
            ASSERT_EQ(feed_in_chunks(reader, row.bytes, chunk), RequestReader::State::failed);
            EXPECT_EQ(reader.error_status(), row.status);
            // A failed reader stays failed whatever comes next.
            EXPECT_EQ(reader.feed("GET / HTTP/1.1\r\n\r\n"), RequestReader::State::failed);
        }
    }
}

TEST(IdpRequestReader, WaitsForTheEndOfHeadAndBody) {
    // The three stop before the blank line, after 5 of 10 body bytes, and inside the blank line
    // itself.
    const char* rows[] = {
        "GET /jwks HTTP/1.1\r\nHost: x\r\n",
        "POST /token HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345",
        "GET /jwks HTTP/1.1\r\n\r",
    };
    for (const char* bytes : rows) {
        SCOPED_TRACE(bytes);
        RequestReader reader;
        EXPECT_EQ(reader.feed(bytes), RequestReader::State::need_more);
    }
}

// No value means that the whole text is refused; an empty map means a valid form without fields.
struct FormCase {
    const char* text;
    std::optional<std::map<std::string, std::string>> expected;
};

TEST(IdpForm, DecodesPairsAndRefusesBrokenEscapesAndRepeats) {
    using M = std::map<std::string, std::string>;
    // Splitting comes before decoding, so %61=b%3D%26c gives the name a and the value b=&c. Plus
    // and %20 both become a blank. One broken escape or repeated name refuses the whole form, not
    // just that pair.
    const std::vector<FormCase> rows = {
        {"", M{}},
        {"a=1&b=2", M{{"a", "1"}, {"b", "2"}}},
        {"a=%20+x", M{{"a", "  x"}}},
        {"a", M{{"a", ""}}},
        {"&&a=1&", M{{"a", "1"}}},
        {"%61=b%3D%26c", M{{"a", "b=&c"}}},
        {"a=%C3%A9", M{{"a", "\xC3\xA9"}}},
        {"a=1&a=2", std::nullopt},
        {"a=%2", std::nullopt},
        {"a=%", std::nullopt},
        {"a=%zz", std::nullopt},
        {"%g1=x", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_form(row.text), row.expected);
    }
}

TEST(IdpForm, EncodingKeepsOnlyUnreservedCharactersAndRoundTripsEveryByte) {
    std::string all;
    // Byte 0 is among them, so encoding and decoding must go by length and not stop at a
    // terminator.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    const std::string encoded = percent_encode(all);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        // The percent sign is allowed because it begins each escape. The cast is needed since
        // isalnum is undefined for negative char values.
        const bool bare = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                          c == '_' || c == '~' || c == '%';
        ASSERT_TRUE(bare) << "unescaped " << int(c) << " at " << i;
    }
    // Two decoders are asked, because a mistake shared by percent_encode and percent_decode would
    // cancel out in the second check.
    EXPECT_EQ(test::curl_unescape(encoded), all);
    EXPECT_EQ(percent_decode(encoded), all);
}

TEST(IdpResponse, CarriesStatusHeadersLengthAndBody) {
    Response r = text_response(404, "not found");
    r.headers.emplace_back("X-A", "1");
    // The body gets a newline, so its length is 9 + 1 = 10. Added headers stand between the
    // content type and the length.
    EXPECT_EQ(serialize(r),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-A: 1\r\n"
              "Content-Length: 10\r\nConnection: close\r\n\r\nnot found\n");
}

}  // namespace
}  // namespace pig::idp
