// The fixed world every input of the server fuzz target starts from, shared with the program
// that writes its seeds: the server's settings, who is already there, and tokens for sign-in.
//
// Input: byte 0 chooses how the rest is cut into reads (0: one read; n: reads of 1 to n bytes
// from a generator seeded with n); the rest is what one client sends after its session request.
// A resume of the session kSelf stands for a reconnection: the connection ends as a network
// fault would end it, and a new one resumes the client's session with its real id.
// A bystander is already signed in with an account named kBystanderName and waits in the Scatto
// room; it accepts friend requests and invitations, and plays (one roll, then hold) when on move.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/config.hpp"

namespace pig::fuzz {

inline constexpr std::string_view kBystanderName = "Bystander";
inline constexpr std::string_view kBystanderSubject = "bystander";
inline constexpr std::string_view kPlayerSubject = "player";
inline constexpr std::string_view kSelf = "self";
// Accounts are numbered from 1 in a new database: the bystander's, then the player's.
inline constexpr std::uint64_t kBystanderAccount = 1;
inline constexpr std::uint64_t kPlayerAccount = 2;

// Short timings where a timer matters (the grace period ends when the connection does), one
// PBKDF2 round, and a token key so that external sign-in can succeed.
server::ServerConfig fuzz_config();

// A token the fuzz configuration accepts until the year 2100 (so checked-in seeds stay valid).
std::string token_for(std::string_view subject);

}  // namespace pig::fuzz
