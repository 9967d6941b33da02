/*
 * Turns sign-in claims and presence news into JSON and back, and keeps what this node knows in
 * three maps: claims held here, accounts online here, and accounts online elsewhere. News leaves
 * through say(), which fills in this node's name, while snapshot_news() joins the local accounts
 * with their claims. Facts about other nodes enter through set_remote() and leave through
 * drop_remote(), and claim_before() decides between two nodes that name the same account.
 */
#include "account_directory.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "cluster.hpp"

namespace pig::server {

namespace {

const char* kind_name(AccountNews::Kind k) {
    switch (k) {
        case AccountNews::Kind::claim:
            return "claim";
        case AccountNews::Kind::online:
            return "on";
        case AccountNews::Kind::offline:
            return "off";
        case AccountNews::Kind::free:
            return "free";
        case AccountNews::Kind::busy:
            return "busy";
        case AccountNews::Kind::snapshot:
            return "snap";
    }
    return "";
}

std::optional<AccountNews::Kind> kind_of(std::string_view s) {
    using K = AccountNews::Kind;
    // Searching through kind_name() keeps the spelling in one place. A kind left out of this list
    // would encode but never decode.
    for (const K k : {K::claim, K::online, K::offline, K::free, K::busy, K::snapshot}) {
        if (s == kind_name(k)) return k;
    }
    return std::nullopt;
}

}  // namespace

std::string encode_account_news(const AccountNews& n) {
    nlohmann::json j = {{"k", kind_name(n.kind)}, {"n", n.node}};
    using K = AccountNews::Kind;
    if (n.kind != K::snapshot) j["a"] = n.account;
    if (n.kind == K::claim || n.kind == K::online) j["t"] = n.stamp;
    if (n.kind == K::online) j["b"] = n.busy;
    if (n.kind == K::snapshot) {
        auto e = nlohmann::json::array();
        for (const auto& x : n.entries) e.push_back({x.account, x.stamp, x.busy});
        j["e"] = std::move(e);
        j["p"] = n.part;
        j["z"] = n.last;
    }
    return j.dump();
}

std::optional<AccountNews> decode_account_news(std::string_view data) {
    const auto j = nlohmann::json::parse(data, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto k = j.find("k");
    const auto n = j.find("n");
    if (k == j.end() || !k->is_string() || n == j.end() || !n->is_string()) return std::nullopt;
    const auto kind = kind_of(k->get<std::string>());
    if (!kind || !valid_name(n->get<std::string>())) return std::nullopt;
    AccountNews out;
    out.kind = *kind;
    out.node = n->get<std::string>();
    using K = AccountNews::Kind;
    if (out.kind == K::snapshot) {
        const auto e = j.find("e");
        if (e == j.end() || !e->is_array()) return std::nullopt;
        if (const auto p = j.find("p"); p != j.end()) {
            // The range is checked at 64 bits before narrowing: 4294967296 would otherwise become
            // 0 and pass for the first part.
            if (!p->is_number_unsigned() || p->get<std::uint64_t>() > UINT32_MAX) {
                return std::nullopt;
            }
            out.part = p->get<std::uint32_t>();
        }
        if (const auto z = j.find("z"); z != j.end()) {
            if (!z->is_boolean()) return std::nullopt;
            out.last = z->get<bool>();
        }
        for (const auto& x : *e) {
            // One bad entry refuses the whole part, since a shortened list would make accounts
            // look offline.
            if (!x.is_array() || x.size() != 3 || !x[0].is_number_unsigned() ||
                !x[1].is_number_integer() || !x[2].is_boolean()) {
                return std::nullopt;
            }
            out.entries.push_back(
                {x[0].get<std::uint64_t>(), x[1].get<std::int64_t>(), x[2].get<bool>()});
        }
        return out;
    }
    const auto a = j.find("a");
    if (a == j.end() || !a->is_number_unsigned()) return std::nullopt;
    out.account = a->get<std::uint64_t>();
    if (out.kind == K::claim || out.kind == K::online) {
        const auto t = j.find("t");
        if (t == j.end() || !t->is_number_integer()) return std::nullopt;
        out.stamp = t->get<std::int64_t>();
    }
    if (out.kind == K::online) {
        const auto b = j.find("b");
        if (b == j.end() || !b->is_boolean()) return std::nullopt;
        out.busy = b->get<bool>();
    }
    return out;
}

bool claim_before(std::int64_t a_stamp, std::string_view a_node, std::int64_t b_stamp,
                  std::string_view b_node) {
    // (5, "b") comes before (7, "a") by stamp, and (5, "a") before (5, "b") by name. Of two equal
    // pairs, neither is before the other.
    return a_stamp != b_stamp ? a_stamp < b_stamp : a_node < b_node;
}

void AccountDirectory::set_out(std::string node, Out out) {
    node_ = std::move(node);
    out_ = std::move(out);
}

void AccountDirectory::say(AccountNews n) {
    if (!out_) return;
    n.node = node_;
    out_(n);
}

std::int64_t AccountDirectory::claim(std::uint64_t account) {
    // Wall time, so that claims of two nodes compare; never twice the same here.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // If the last stamp was 1000, a clock at 1000 gives 1001, a clock set back to 990 then gives
    // 1002, and one at 1500 gives 1500.
    last_stamp_ = std::max(now, last_stamp_ + 1);
    claims_[account] = last_stamp_;
    return last_stamp_;
}

std::optional<std::int64_t> AccountDirectory::claim_of(std::uint64_t account) const {
    const auto it = claims_.find(account);
    if (it == claims_.end()) return std::nullopt;
    return it->second;
}

void AccountDirectory::release(std::uint64_t account) {
    claims_.erase(account);
}

void AccountDirectory::set_local(std::uint64_t account, std::optional<bool> busy) {
    if (busy) {
        local_[account] = *busy;
    } else {
        local_.erase(account);
    }
}

std::vector<AccountNews::Entry> AccountDirectory::local_snapshot() const {
    std::vector<AccountNews::Entry> out;
    for (const auto& [account, busy] : local_) {
        // An account without a claim goes out with stamp 0, which loses to a claim stamped from a
        // clock past 1970.
        out.push_back({account, claim_of(account).value_or(0), busy});
    }
    return out;
}

std::vector<AccountNews> AccountDirectory::snapshot_news() const {
    const auto entries = local_snapshot();
    std::vector<AccountNews> out;
    // The test for 0 yields one empty part when nobody is online, so that receivers can still
    // learn it. With 25000 entries the parts start at 0, 10000 and 20000, and the third holds 5000
    // and is marked last.
    for (std::size_t at = 0; at == 0 || at < entries.size(); at += kSnapshotPart) {
        AccountNews n;
        n.kind = AccountNews::Kind::snapshot;
        n.node = node_;
        n.part = static_cast<std::uint32_t>(out.size());
        const auto end = std::min(entries.size(), at + kSnapshotPart);
        n.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(at),
                         entries.begin() + static_cast<std::ptrdiff_t>(end));
        n.last = end == entries.size();
        out.push_back(std::move(n));
    }
    return out;
}

// The pointer refers into the map: it stays valid while other entries come and go, but not once
// this one is dropped.
const AccountDirectory::Remote* AccountDirectory::remote(std::uint64_t account) const {
    const auto it = remote_.find(account);
    return it == remote_.end() ? nullptr : &it->second;
}

bool AccountDirectory::set_remote(std::uint64_t account, Remote r) {
    const auto it = remote_.find(account);
    if (it == remote_.end()) {
        remote_.emplace(account, std::move(r));
        return true;
    }
    Remote& old = it->second;
    // Only a different node's claim is compared. News from the node already stored replaces the
    // entry whatever its stamp.
    if (old.node != r.node && claim_before(r.stamp, r.node, old.stamp, old.node)) return false;
    // A move to another node with the same busy flag is stored but returns false, as the account
    // stays online throughout.
    const bool changed = old.busy != r.busy;
    old = std::move(r);
    return changed;
}

bool AccountDirectory::drop_remote(std::uint64_t account, const std::string& node) {
    const auto it = remote_.find(account);
    // When an account moves from "a" to "b", a late offline from "a" finds "b" here and must not
    // erase it.
    if (it == remote_.end() || it->second.node != node) return false;
    remote_.erase(it);
    return true;
}

// Walks the whole map and returns copies of the ids, so a caller can drop each entry while going
// through the result.
std::vector<std::uint64_t> AccountDirectory::accounts_of(const std::string& node) const {
    std::vector<std::uint64_t> out;
    for (const auto& [account, r] : remote_) {
        if (r.node == node) out.push_back(account);
    }
    return out;
}

}  // namespace pig::server
