/*
 * Builds the sign-in's HTTP requests and hands them to the HTTP module's blocking client, or to a
 * stand-by that throws when there is none. Callers thus meet an absent module as the same
 * std::runtime_error as a network failure. The form encoder and its decoder are here too.
 */
#include "services/oidc_http.hpp"

#include <cctype>
#include <memory>
#include <stdexcept>

#include "services/http_module.hpp"

namespace pig::services {

namespace {

class UnavailableHttp : public BlockingHttp {
  public:
    RispostaHttp request(const std::string&, const std::string*) override {
        throw std::runtime_error("HTTP: unavailable");
    }
};

BlockingHttp& sign_in_http() {
    if (HttpModule* m = http_module(); m && m->sign_in) return *m->sign_in;
    static UnavailableHttp none;
    return none;
}

}  // namespace

RispostaHttp http_get(const std::string& url) {
    return sign_in_http().request(url, nullptr);
}

RispostaHttp http_post_form(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& campi) {
    // The form's address is passed even when campi is empty, so the request stays a POST.
    std::string form;
    for (const auto& [k, v] : campi) {
        if (!form.empty()) form += '&';
        form += url_encode(k) + "=" + url_encode(v);
    }
    return sign_in_http().request(url, &form);
}

std::string url_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be invalid for isalnum() and would index
    // outside hex. '/' is 0x2F, giving hex[2] and hex[15], "%2F"; a space becomes "%20".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string url_decode(std::string_view s) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            // A '%' without two hex digits after it is copied as it stands. "%4a" gives 4 * 16 +
            // 10 = 74, 'J'.
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && val(s[i + 1]) >= 0 && val(s[i + 2]) >= 0) {
            out += static_cast<char>(val(s[i + 1]) * 16 + val(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace pig::services
