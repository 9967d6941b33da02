// Signing in and the account: the prerequisites (language, game number), guest, PIN and external
// sign-in, choosing a name, signing out, deleting the account and its push channel ids. PIN
// digests and token checks are returned as work to run outside the hub's lock.
#pragma once

#include <cstdint>
#include <string>

#include "account_directory.hpp"
#include "accounts.hpp"
#include "friend_lists.hpp"
#include "push.hpp"
#include "rooms.hpp"
#include "sessions.hpp"
#include "storage.hpp"

namespace pig::server {

class SignIn {
  public:
    SignIn(const ServerConfig& config, Sessions& sessions, Storage& storage,
           AccountService& accounts, FriendLists& friend_lists, Rooms& rooms, PushSender* push,
           AccountDirectory& directory)
        : config_(config),
          sessions_(sessions),
          storage_(storage),
          accounts_(accounts),
          friend_lists_(friend_lists),
          rooms_(rooms),
          push_(push),
          directory_(directory) {}

    void language(Session& s, std::string language);
    void game_number(Session& s, std::uint64_t number);
    void guest(Session& s, const std::string& name);
    [[nodiscard]] OffLock pin(Session& s, std::uint64_t id, std::int32_t pin);
    [[nodiscard]] OffLock external(Session& s, const std::string& token);
    void sign_up(Session& s, const std::string& name);
    // The player's sign-out request: out of rooms and matches, then signed out.
    void log_out(Session& s);
    void sign_out(Session& s);
    void delete_account(Session& s);
    // Another node bound the account with that claim: a binding here with an earlier one ends
    // as a second sign-in here would end it.
    void remote_claim(std::uint64_t account, std::int64_t stamp, const std::string& node);
    void add_channel(Session& s, std::uint64_t id, const std::string& token);
    void remove_channel(Session& s, std::uint64_t id, const std::string& token);

  private:
    bool prerequisites_met(Session& s);
    void refuse(Session& s);
    bool channel_request_valid(Session& s, std::uint64_t id, const std::string& token);
    void sign_in_account(Session& s, const Account& a, std::int32_t pin);
    void complete(Session& s);
    // The account signed in somewhere else: this session loses it.
    void yield(Session& s);

    const ServerConfig& config_;
    Sessions& sessions_;
    Storage& storage_;
    AccountService& accounts_;
    FriendLists& friend_lists_;
    Rooms& rooms_;
    PushSender* push_;  // may be null
    AccountDirectory& directory_;
};

}  // namespace pig::server
