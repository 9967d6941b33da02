// The two HTTP requests of the desktop sign-in, through libcurl (in the HTTP module,
// http_module.hpp): bounded in time and size, only http and https, redirects not followed.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pig::services {

struct RispostaHttp {
    long status = 0;
    std::string corpo;
};

inline constexpr long kTimeoutHttpSecondi = 30;
inline constexpr std::size_t kMassimoCorpo = 1 << 20;

// One request, blocking: a GET, or a form POST when `form` is given. Throws
// std::runtime_error when no answer comes (network, time-out, body too large).
class BlockingHttp {
  public:
    virtual ~BlockingHttp() = default;
    virtual RispostaHttp request(const std::string& url, const std::string* form) = 0;
};

// Throws std::runtime_error when no answer comes (network, time-out, body too large, no HTTP
// module).
RispostaHttp http_get(const std::string& url);
RispostaHttp http_post_form(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& campi);

// application/x-www-form-urlencoded pieces.
std::string url_encode(std::string_view s);
std::string url_decode(std::string_view s);

}  // namespace pig::services
