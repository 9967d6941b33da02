// The accounts of the cluster as this node knows them: which of its own accounts are signed in
// (and busy), which are signed in on other nodes, and the claim each binding holds.
//
// One account is bound on one node at a time. A node that binds an account announces a claim
// stamped with its time (milliseconds, strictly rising on one node); a node that holds the
// account with an earlier claim ends its binding as a second sign-in here would. Two claims at
// once end the same way on both sides: the later stamp wins, equal stamps go to the greater
// node name.
//
// Messages, all on pig.C.all.acct so that one node's news keep their order (JSON):
//   claim     {"k":"claim","n":NODE,"a":ACCOUNT,"t":STAMP}
//   online    {"k":"on","n":NODE,"a":ACCOUNT,"t":STAMP,"b":BUSY}
//   offline   {"k":"off","n":NODE,"a":ACCOUNT}
//   free/busy {"k":"free"|"busy","n":NODE,"a":ACCOUNT}
//   snapshot  {"k":"snap","n":NODE,"p":PART,"z":LAST,"e":[[ACCOUNT,STAMP,BUSY],...]}  all of
//             NODE's online accounts, sent whenever another node comes up, in parts of at most
//             kSnapshotPart entries (a bus caps a message's size); the parts from part 0 to the
//             last replace what was known of NODE. Without "p" and "z" it is part 0 and the last.
//
// Threads: none of its own; the hub uses it under its locks. Presence news of another node's
// account change its entry under the first shard's lock alone (Hub::account_news), everything
// else under every lock: so it is read under every lock, or under the first shard's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pig::server {

struct AccountNews {
    enum class Kind { claim, online, offline, free, busy, snapshot };
    struct Entry {
        std::uint64_t account = 0;
        std::int64_t stamp = 0;
        bool busy = false;
        bool operator==(const Entry&) const = default;
    };
    Kind kind = Kind::claim;
    std::string node;
    std::uint64_t account = 0;
    std::int64_t stamp = 0;
    bool busy = false;
    std::vector<Entry> entries;  // snapshot
    std::uint32_t part = 0;      // snapshot
    bool last = true;            // snapshot
    bool operator==(const AccountNews&) const = default;
};

// About 30 bytes an entry: a part stays far below NATS's default limit of 1 MB.
inline constexpr std::size_t kSnapshotPart = 10000;

std::string encode_account_news(const AccountNews& n);
// Nothing for what does not parse or lacks a field its kind needs.
std::optional<AccountNews> decode_account_news(std::string_view data);

// Whether claim (a_stamp, a_node) came before (b_stamp, b_node).
bool claim_before(std::int64_t a_stamp, std::string_view a_node, std::int64_t b_stamp,
                  std::string_view b_node);

class AccountDirectory {
  public:
    using Out = std::function<void(const AccountNews&)>;
    struct Remote {
        std::string node;
        std::int64_t stamp = 0;
        bool busy = false;
    };

    // Where this node's news go (the bus); without, nothing is said and nothing is heard.
    void set_out(std::string node, Out out);
    bool clustered() const { return static_cast<bool>(out_); }
    const std::string& node() const { return node_; }
    void say(AccountNews n);

    // ---- this node's accounts
    // A new claim for an account bound here.
    std::int64_t claim(std::uint64_t account);
    std::optional<std::int64_t> claim_of(std::uint64_t account) const;
    void release(std::uint64_t account);
    void set_local(std::uint64_t account, std::optional<bool> busy);  // none: offline
    std::vector<AccountNews::Entry> local_snapshot() const;
    // The snapshot news to send: one per kSnapshotPart entries, at least one.
    std::vector<AccountNews> snapshot_news() const;

    // ---- the other nodes' accounts
    const Remote* remote(std::uint64_t account) const;
    // Keeps the later claim; true when the account's presence (online, busy) changed.
    bool set_remote(std::uint64_t account, Remote r);
    // Only what that node holds; true when it held it.
    bool drop_remote(std::uint64_t account, const std::string& node);
    std::vector<std::uint64_t> accounts_of(const std::string& node) const;

  private:
    std::string node_;
    Out out_;
    std::int64_t last_stamp_ = 0;
    std::unordered_map<std::uint64_t, std::int64_t> claims_;
    std::unordered_map<std::uint64_t, bool> local_;  // online here: busy
    std::unordered_map<std::uint64_t, Remote> remote_;
};

}  // namespace pig::server
