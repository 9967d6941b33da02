// Every message the server sends, built with the client's own catalogue schemas the other way
// round, so the two sides cannot drift apart. Codes in the comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/bytes.hpp"
#include "rules/contract.hpp"
#include "storage.hpp"

namespace pig::server {

// One message ready to be sent. The group and code together identify its schema, and params holds
// the encoded values as that schema's scrivi returned them. The default code 0 belongs to none of
// the messages declared below, so both numbers have to be set.
struct OutMessage {
    std::uint8_t group = 1;
    std::uint8_t code = 0;
    std::vector<net::Bytes> params;
};

namespace msg {

// Group 1.
OutMessage connected_count(std::int32_t n);                    // 1,2
OutMessage scatto_count(std::int32_t n);                       // 1,3
OutMessage friend_answered(std::uint64_t friend_id, bool ok);  // 1,6
OutMessage friend_free(std::uint64_t friend_id);               // 1,9
// Being online and being free are separate flags, since a friend who is signed in may be in a
// match.
OutMessage friend_entry(std::uint64_t friend_id, std::string_view name, bool online,
                        FriendState state, bool free);  // 1,10
OutMessage friend_online(std::uint64_t friend_id);      // 1,11
OutMessage friend_offline(std::uint64_t friend_id);     // 1,12
OutMessage sign_in_result(bool ok);                     // 1,13
OutMessage user_name(std::string_view name);            // 1,16
// The pin and auth arguments share a type, so a swapped call compiles.
OutMessage account(std::uint64_t id, std::int32_t pin, std::int32_t auth,
                   std::uint64_t link_code);      // 1,18
OutMessage put_name(std::string_view name);       // 1,19
OutMessage friend_busy(std::uint64_t friend_id);  // 1,20
OutMessage sign_up_required();                    // 1,21
OutMessage play_request(std::uint64_t inviter, std::string_view dato,
                        std::string_view connessione);  // 1,22
OutMessage name_taken();                                // 1,23
// Each seat gets this just before 2,15, both from the same engine callback.
OutMessage match_starts();                              // 1,43
OutMessage invitation_code(std::string_view code);      // 1,46
OutMessage text(std::string_view message);              // 1,47

// Group 2: the match events.
OutMessage admitted();                                                                    // 2,15
OutMessage lead_taken();                                                                  // 2,3
// The match raises its turn serial just before sending this, and a changed serial is what restarts
// the turn clock.
OutMessage turn(std::uint8_t seat, bool start);                                           // 2,4
OutMessage removed(Pig::motivo_rimozione why, std::uint8_t seat, std::string_view name);  // 2,5
OutMessage die(std::uint8_t value, std::uint8_t seat);                                    // 2,6
// Totals travel in one byte, so 255 is the largest that fits.
OutMessage turn_total(std::uint8_t total, std::uint8_t seat);                             // 2,7
// Carries a single face: a roll reported with two faces gives two of these, in the engine's order.
OutMessage rolling_face(std::uint8_t face, std::uint8_t seat);                            // 2,8
OutMessage running_total(std::uint8_t total, std::uint8_t seat);                          // 2,9
OutMessage action(Pig::Azione a, std::uint8_t seat);                                      // 2,10
OutMessage ranking_line(const Pig::Punti_Giocatore& line);                                // 2,11
// Follows the 2,13 messages, so the client already has the table when it learns its own place in
// it.
OutMessage own_seat(std::uint8_t seat);                                                   // 2,12
OutMessage contestant(std::uint8_t seat, std::string_view name);                          // 2,13
// Sent after the last 2,11 line, so the ranking is complete when it arrives.
OutMessage outcome(Stato_Vittoria v);                                                     // 2,14

}  // namespace msg
}  // namespace pig::server
