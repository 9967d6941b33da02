// The sign-in providers. The options object stores the value's name under "loggato_con"; the
// sign-in screens name the provider a player signs in with.
#pragma once

#include <cstdint>
#include <string_view>

enum class login_con : std::int32_t { none = 0, facebook = 1, google = 2, apple = 3, test = 4 };

// The value's name as stored ("none", "facebook", ...); "none" for a value outside the enum.
constexpr std::string_view nome_login_con(login_con v) {
    switch (v) {
        case login_con::none:
            return "none";
        case login_con::facebook:
            return "facebook";
        case login_con::google:
            return "google";
        case login_con::apple:
            return "apple";
        case login_con::test:
            return "test";
    }
    return "none";
}
