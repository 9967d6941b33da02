/*
 * Builds the settings and signs the tokens that the seeds rely on. Both functions use the same key
 * constant, so changing it makes tokens already stored in seeds fail their signature check.
 */
#include "world.hpp"

#include "server/jwt.hpp"

namespace pig::fuzz {

namespace {
constexpr std::string_view kKey = "pig-fuzz-key";
}

server::ServerConfig fuzz_config() {
    server::ServerConfig c;
    c.grace = server::Millis(0);
    c.pin_iterations = 1;
    c.jwt.hs256_key = std::string(kKey);
    // The seeds hold fixed tokens, good until 2100.
    c.jwt.max_lifetime_seconds = std::int64_t{100} * 365 * 24 * 60 * 60;
    return c;
}

std::string token_for(std::string_view subject) {
    const std::string claims =
        "{\"sub\":\"" + std::string(subject) + "\",\"exp\":4102444800}";  // 2100-01-01
    return server::sign_jwt_hs256(claims, kKey);
}

}  // namespace pig::fuzz
