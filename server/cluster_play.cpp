// Sections: wire helpers; pairing; invitation codes; matches owned here; matches relayed here;
// nodes going.
#include "cluster_play.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "net/params.hpp"
#include "random.hpp"

namespace pig::server {

using nlohmann::json;

// ---- wire helpers

namespace {

// Decodes the hex that relay_event() writes. An odd length, an upper-case digit or another
// character gives nullopt, while an empty string is valid and gives no bytes. For "1f" the digits
// are 1 and 15, so the byte is 1 * 16 + 15 = 31.
std::optional<net::Bytes> unhex(const std::string& s) {
    if (s.size() % 2) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    net::Bytes out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = digit(s[i]), lo = digit(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<net::Byte>(hi * 16 + lo));
    }
    return out;
}

// Byte `at` of parameter k (small fields share one parameter), 0 when missing.
std::uint8_t byte_of(const OutMessage& m, std::size_t k, std::size_t at = 0) {
    return k < m.params.size() && at < m.params[k].size()
               ? static_cast<std::uint8_t>(m.params[k][at])
               : 0;
}

// Events kept per remote seat, at most (a match has a few hundred); the ones past a gap, too.
constexpr std::size_t kKeep = 20000;
constexpr std::size_t kAhead = 20000;
// An ended match's events wait this long for the relaying node's last acknowledgement; that
// node drops what still comes for it for twice as long.
constexpr auto kKeepEnded = std::chrono::seconds(60);
// Must stay longer than kKeepEnded: were the finished entry forgotten while the owner can still
// resend, a late first event would look like a new match to on_event().
constexpr auto kForget = std::chrono::seconds(120);
}  // namespace

// parts_ has one share per shard and a last one for what belongs to no shard: with 4 shards,
// indexes 0 to 3 and the shared index 4. This node counts as the pairer until live_nodes() brings
// a lower name. The two counters start at random values, so that after a restart new numbers are
// unlikely to meet those that other nodes still remember from the run before.
ClusterPlay::ClusterPlay(std::string self, Publish publish, Sessions& sessions,
                         FriendLists& friend_lists, Lobby& lobby, Matches& matches,
                         const AccountDirectory& directory, Shards& shards)
    : self_(std::move(self)),
      publish_(std::move(publish)),
      sessions_(sessions),
      friend_lists_(friend_lists),
      lobby_(lobby),
      matches_(matches),
      directory_(directory),
      pairer_(self_),
      next_pairing_(random_u64()),
      shards_(shards),
      parts_(shards.size() + 1),
      next_request_(random_u64()) {}

// The hook's result is the number of times the message goes out: 0 loses it, 2 doubles it. Its
// lock keeps hook calls from several threads apart and is released before publishing.
void ClusterPlay::out(const std::string& node, const std::string& kind, const std::string& data) {
    int times = 1;
    if (test_hook_) {
        const std::lock_guard lock(test_hook_mutex_);
        times = test_hook_(node, kind, data);
    }
    for (int i = 0; i < times; ++i) publish_(node, kind, data);
}

// exchange() lets one caller through, whichever thread it is on, so a stream of unreadable
// messages gives one line in the log and not thousands.
void ClusterPlay::warn(const std::string& what) {
    if (warned_.exchange(true)) return;
    pig::log::log_error("cluster: dropped a message from another node ({})", what);
}

// ---- which shard plays a match

int ClusterPlay::part_index(int shard) const {
    // With 4 shards, 2 stays 2, while -1 and 7 both give 4, the shared last share.
    const int shared = static_cast<int>(parts_.size()) - 1;
    return shard >= 0 && shard < shared ? shard : shared;
}

// Gives a share index, which may be the shared last one, or -1 for a match without a route. The
// lock is released on return, so the route may change before the caller uses it; that is why the
// match handlers check with defer_unless_held().
int ClusterPlay::owned_route(std::uint64_t match) const {
    const std::shared_lock lock(routes_mutex_);
    const auto it = owned_routes_.find(match);
    return it == owned_routes_.end() ? -1 : it->second;
}

ClusterPlay::RelayedRoute ClusterPlay::relayed_route(const std::string& owner,
                                                     std::uint64_t id) const {
    // A route outlives its match: end_relayed() and a refusal in on_event() leave it with local 0,
    // pointing to the share that holds the finished entry, until tick_part() removes both.
    const std::shared_lock lock(routes_mutex_);
    const auto it = relayed_routes_.find({owner, id});
    return it == relayed_routes_.end() ? RelayedRoute{} : it->second;
}

std::optional<int> ClusterPlay::relayed_owner(std::uint64_t local) const {
    const std::shared_lock lock(routes_mutex_);
    const auto it = local_routes_.find(local);
    // The index shards_.size() is the shared share: such a match is relayed here but has no shard
    // to name.
    if (it == local_routes_.end() || it->second >= static_cast<int>(shards_.size())) {
        return std::nullopt;
    }
    return it->second;
}

// Takes a match's message straight to the shard that holds the match. False means that nothing was
// posted: another kind, unreadable data, no route yet, or a match in the shared share. The message
// then still has to go through message().
bool ClusterPlay::post_to_shard(const std::string& kind, const std::string& data) {
    if (kind != "match.ev" && kind != "match.cmd" && kind != "match.resend") return false;
    auto j = json::parse(data, nullptr, false);
    if (!j.is_object()) return false;
    int shard = -1;
    try {
        shard =
            kind == "match.ev"
                ? relayed_route(j.at("o").get<std::string>(), j.at("m").get<std::uint64_t>()).part
                : owned_route(j.at("m").get<std::uint64_t>());
    } catch (const std::exception&) {
        return false;  // message() says what is wrong with it
    }
    if (shard < 0 || shard >= static_cast<int>(shards_.size())) return false;
    // The parsed JSON moves into the task and is not parsed twice. The raw text goes along too,
    // because the handler may have to defer the message or keep it past a gap.
    shards_.post(shard, [this, kind, data, j = std::move(j)] {
        // The task runs outside message(), so its catch does not cover this call: a field of the
        // wrong type has to be caught here.
        try {
            match_word(kind, j, data);
        } catch (const std::exception& e) {
            warn(kind + ": " + e.what());
        }
    });
    return true;
}

void ClusterPlay::match_word(const std::string& kind, const json& j, const std::string& data) {
    if (kind == "match.ev") return on_event(j, data);
    if (kind == "match.cmd") return on_command(j, data);
    if (kind == "match.resend") return on_resend(j, data);
}

// On true the caller must return at once, as the message will come again through message(). A
// negative `held` leaves the caller free to use any share; otherwise only the held shard's own
// share may be touched, so an unknown match (part -1) is deferred as well.
bool ClusterPlay::defer_unless_held(int part, const std::string& kind, const std::string& data) {
    const int held = Shards::holding();
    if (held < 0 || held == part) return false;
    // Its match left this shard's share meanwhile (it was forgotten): a question for the rest.
    shards_.defer([this, kind, data] { message(kind, data); });
    return true;
}

// Only moves the due time earlier. Moving it later is left to refresh_due(), which looks at
// everything in flight first.
void ClusterPlay::due_by(Clock::time_point t) {
    const auto at = t.time_since_epoch().count();
    if (at < due_.load(std::memory_order_relaxed)) due_.store(at, std::memory_order_relaxed);
}

// forget_at_ is the earliest expiry among starts_, answered_ and joins_, so whoever adds to one of
// them has to call this.
void ClusterPlay::forget_by(Clock::time_point t) {
    forget_at_ = std::min(forget_at_, t);
    due_by(t);
}

void ClusterPlay::refresh_due() {
    // What is in flight is few (pairings and code requests not answered yet); what is remembered
    // may be many, and forget_at_ says when the first of it goes.
    auto next = forget_at_;
    // `next` can only get earlier from here. When nothing is remembered tick() leaves forget_at_
    // at time_point::max(), so with nothing in flight no tick falls due until due_by() is called.
    for (const auto& [t, p] : pairings_) next = std::min(next, p.resend.sent + kQuiet);
    for (const auto& [key, p] : pending_) next = std::min(next, p.resend.sent + kQuiet);
    // The share of sessions of no shard is ticked under every lock only.
    if (!parts_.back().empty()) next = Clock::now();
    due_.store(next.time_since_epoch().count(), std::memory_order_relaxed);
}

// The handlers read fields with at() and get(), which throw when one is missing or has the wrong
// type. The catch turns that into one dropped message. A kind that matches nothing here is ignored
// without a warning.
void ClusterPlay::message(const std::string& kind, const std::string& data) {
    try {
        if (kind == "scatto") return on_scatto(data);
        if (kind == "match.start") return on_start(data);
        if (kind == "match.ev" || kind == "match.cmd" || kind == "match.resend") {
            return match_word(kind, json::parse(data), data);
        }
        if (kind == "match.expect") return on_expect(data);
        if (kind == "code") return on_code(data);
        if (kind == "code.ans") return on_code_answer(data);
        if (kind == "code.join") return on_code_join(data);
        for (const auto& [prefix, handler] : handlers_) {
            // rfind() from position 0 can only match at the start, so this is a prefix test; the
            // first prefix that fits gets the message.
            if (kind.rfind(prefix, 0) == 0) return handler(kind, data);
        }
    } catch (const std::exception& e) {
        warn(std::string(kind) + ": " + e.what());
    }
}

// ---- pairing

std::string ClusterPlay::pairer() const {
    // The lowest name does the pairing, so nodes that see the same peers agree without a vote: for
    // node "b" with peers "a" and "c" it is "a".
    std::string lowest = self_;
    for (const auto& p : peers_) lowest = std::min(lowest, p);
    return lowest;
}

// The key is kept in forwarded_ so that sweep() can report the leave later and live_nodes() can
// announce the player again to a new pairer.
void ClusterPlay::waiting(const Session& s) {
    forwarded_.insert(s.key);
    out(pairer_, "scatto",
        json{{"k", "enter"}, {"n", self_}, {"s", s.key}, {"name", s.name}}.dump());
}

// Compares what the pairer was told with what the lobby says now and reports the difference. Code
// that takes a player out of the lobby therefore need not tell the pairer itself.
void ClusterPlay::sweep() {
    for (auto it = forwarded_.begin(); it != forwarded_.end();) {
        // A copy, since the key is still needed after its entry is erased.
        const auto key = *it;
        if (lobby_.in_scatto(key)) {
            ++it;
            continue;
        }
        it = forwarded_.erase(it);
        out(pairer_, "scatto", json{{"k", "leave"}, {"n", self_}, {"s", key}}.dump());
    }
    // Codes cancelled, used, or dropped with their creator.
    for (auto it = coded_.begin(); it != coded_.end();) {
        if (lobby_.code_of(it->first) == it->second) {
            ++it;
            continue;
        }
        // If the pairer has given the code to someone else meanwhile, this does no harm: on_code()
        // lets only the holder free it.
        send_code("free", self_, it->first, it->second);
        it = coded_.erase(it);
    }
    // Answers and first events that would find nobody waiting for them.
    std::erase_if(pending_, [&](const auto& p) { return sessions_.find(p.first) == nullptr; });
    // An expectation left behind would let a later match of the same owner begin for a player who
    // is no longer waiting.
    std::erase_if(expected_, [&](const auto& e) {
        const Session* s = sessions_.find(e.first);
        return !s || s->match;
    });
    refresh_due();
}

// Takes the new list of peers and, when that changes the pairer, tells the new one everything it
// needs to know about this node's players.
void ClusterPlay::live_nodes(std::vector<std::string> peers) {
    peers_ = std::move(peers);
    const auto now = pairer();
    if (now == pairer_) return;
    if (pairer_ == self_) {  // the new pairer hears from every node again
        // These tables belong to the pairer's role. A `done` that still comes for a dropped
        // pairing finds no entry in on_scatto() and is ignored.
        queue_.clear();
        pairings_.clear();
        codes_.clear();
    }
    // Has to be set before the sends below, which all go to pairer_.
    pairer_ = now;
    // The new pairer knows nothing of who waits here.
    for (const auto key : forwarded_) {
        if (const Session* s = sessions_.find(key)) {
            out(pairer_, "scatto",
                json{{"k", "enter"}, {"n", self_}, {"s", key}, {"name", s->name}}.dump());
        }
    }
    // The last argument marks a repeat: on_code() records the code but sends no answer, as the
    // player was told long ago.
    for (const auto& [key, code] : coded_) send_code("create", self_, key, code, true);
    // What the old pairer may not have answered (keys first: an answer may come at once).
    std::vector<SessionKey> keys;
    for (auto& [key, p] : pending_) {
        if (p.cancelled || !sessions_.find(key)) continue;
        // The tries start over, because the new pairer has had no chance to answer yet.
        p.resend.tries = 0;
        keys.push_back(key);
    }
    for (const auto key : keys) send_request(key);
}

// The pairer's side of the waiting room. `enter` and `leave` come from the nodes where players
// wait, `done` from the node that was asked to start a match.
void ClusterPlay::on_scatto(const std::string& data) {
    const auto j = json::parse(data);
    const auto k = j.at("k").get<std::string>();
    if (k == "done") {
        const auto it = pairings_.find(j.at("t").get<std::uint64_t>());
        if (it == pairings_.end()) return;  // answered already
        // Only the second player goes back to the queue: the first one's own node has just said
        // that it cannot play.
        if (!j.at("ok").get<bool>()) requeue(it->second);
        pairings_.erase(it);
        pair();
        return;
    }
    Waiting w{j.at("n").get<std::string>(), j.at("s").get<SessionKey>(), {}};
    // Done for `enter` too, so a player announced twice, as after a change of pairer, stands in
    // the queue once, at its newest place.
    std::erase_if(queue_, [&](const Waiting& q) { return q.node == w.node && q.key == w.key; });
    if (k == "leave") {
        for (auto& [t, p] : pairings_) {
            // The start is already on its way and cannot be taken back. The flag keeps requeue()
            // from returning a player who has left, should the start fail.
            if (p.second.node == w.node && p.second.key == w.key) p.second_left = true;
        }
        return;
    }
    if (k != "enter") return;
    w.name = j.at("name").get<std::string>();
    queue_.push_back(std::move(w));
    pair();
}

void ClusterPlay::requeue(const Pairing& p) {
    if (p.second_left) return;
    const auto& w = p.second;
    // The player may have entered again while the pairing was open; without this it would be
    // queued twice. It goes to the front because it had its turn already.
    std::erase_if(queue_, [&](const Waiting& q) { return q.node == w.node && q.key == w.key; });
    queue_.push_front(w);
}

// Makes at most one pair: the player at the front and the first one behind it from another node.
// With A1, A2, B1 waiting, A1 meets B1 and A2 stays. The front player's node will own the match.
void ClusterPlay::pair() {
    if (queue_.size() < 2) return;
    const auto first = queue_.front();
    const auto other = std::find_if(queue_.begin() + 1, queue_.end(),
                                    [&](const Waiting& q) { return q.node != first.node; });
    if (other == queue_.end()) return;  // that node pairs its own players
    // Both players are copied, because their entries leave the queue before the pairing is filled
    // in.
    const Waiting second = *other;
    queue_.erase(other);
    queue_.pop_front();
    const auto t = next_pairing_++;
    auto& p = pairings_[t];
    p.first = first;
    p.second = second;
    // The text is kept until `done` arrives, so that tick() can send exactly the same start again.
    // Its number `t` is how the other node recognises the repeat.
    p.data = json{{"s", first.key},      {"n", second.node}, {"r", second.key},
                  {"name", second.name}, {"p", self_},       {"t", t}}
                 .dump();
    p.resend.sent = Clock::now();
    due_by(p.resend.sent + kQuiet);
    out(first.node, "match.start", p.data);
}

// ---- invitation codes

void ClusterPlay::to(const std::string& node, const std::string& kind, std::string data) {
    // The pairer's own players need no bus: their codes work while it is away.
    if (node == self_) return message(kind, data);
    out(node, kind, std::move(data));
}

// For words that want no answer. They carry no request number, so on_code() neither looks them up
// in answered_ nor remembers them.
void ClusterPlay::send_code(const std::string& kind, const std::string& node, SessionKey key,
                            const std::string& code, bool again) {
    json j{{"k", kind}, {"n", node}, {"s", key}, {"c", code}};
    if (again) j["re"] = true;
    to(pairer_, "code", j.dump());
}

void ClusterPlay::send_request(SessionKey key) {
    const auto it = pending_.find(key);
    if (it == pending_.end()) return;
    it->second.resend.sent = Clock::now();
    due_by(it->second.resend.sent + kQuiet);
    const auto data = it->second.data;  // the answer may come at once and end the request
    to(pairer_, "code", data);
}

// Asks the pairer to reserve the code for the whole cluster; the lobby creates it only when
// on_code_answer() hears that it was free. A new request replaces the player's earlier one, and
// the number tells their answers apart.
void ClusterPlay::create_code(const Session& s, const std::string& key, const std::string& shown) {
    const auto number = next_request_++;
    pending_[s.key] = {
        key, shown, false, number,
        json{{"k", "create"}, {"n", self_}, {"s", s.key}, {"c", key}, {"q", number}}.dump()};
    send_request(s.key);
}

// A successful add is not answered with code.ans: the pairer sends code.join to the creator's
// node, and the match.expect from there ends this request in take_expect(). The name and the shown
// code travel along because that node needs them for the match.
void ClusterPlay::add_code(const Session& s, const std::string& key, const std::string& shown) {
    const auto number = next_request_++;
    pending_[s.key] = {key, shown, true, number,
                       json{{"k", "add"},
                            {"n", self_},
                            {"s", s.key},
                            {"c", key},
                            {"shown", shown},
                            {"name", s.name},
                            {"q", number}}
                           .dump()};
    send_request(s.key);
}

// A create can simply be dropped: if its code was granted after all, on_code_answer() finds no
// request and gives the code back. A cancelled add stays until its match comes or its tries run
// out.
void ClusterPlay::forget_pending(SessionKey key) {
    const auto it = pending_.find(key);
    if (it == pending_.end()) return;
    // An add may have joined already: its match still comes, but it is not asked again.
    if (it->second.add) {
        it->second.cancelled = true;
    } else {
        pending_.erase(it);
    }
}

// Keys that are due are collected and sent after the loop. When this node is the pairer, the
// answer arrives inside send_request() and may erase from pending_.
void ClusterPlay::retry_requests(Clock::time_point now) {
    std::vector<SessionKey> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        auto& p = it->second;
        Session* s = sessions_.find(it->first);
        if (!s || !s->signed_in || s->match) {
            it = pending_.erase(it);  // nobody waits for the answer
            continue;
        }
        const auto step = p.resend.due(now);
        if (step != Resend::Due::give_up) {
            // A cancelled request is not sent again, but it still runs through its steps until
            // give_up removes it.
            if (step == Resend::Due::again && !p.cancelled) due.push_back(it->first);
            ++it;
            continue;
        }
        if (!p.cancelled) {
            // The pairer may hold the code for a create whose answers were all lost.
            if (!p.add) send_code("free", self_, it->first, p.key);
            sessions_.tell(*s, room_text::kNoAnswer);
        }
        it = pending_.erase(it);
    }
    for (const auto key : due) send_request(key);
}

std::string ClusterPlay::expect_data(const RemoteSeat& seat) const {
    return json{{"s", seat.key}, {"o", self_}, {"code", seat.code}}.dump();
}

void ClusterPlay::expect_match(const RemoteSeat& seat) {
    to(seat.node, "match.expect", expect_data(seat));
}

// The pairer's register of open codes. A numbered request has its answer kept under the asking
// node and number, so a repeat gets the same answer and is not judged anew. Otherwise a repeated
// add would find that its own first copy had used up the code, and be told that there is none.
void ClusterPlay::on_code(const std::string& data) {
    const auto j = json::parse(data);
    const auto k = j.at("k").get<std::string>();
    const Holder from{j.at("n").get<std::string>(), j.at("s").get<SessionKey>()};
    const auto code = j.at("c").get<std::string>();
    const auto q = j.value("q", std::uint64_t{0});
    if (q) {
        if (const auto a = answered_.find({from.node, q}); a != answered_.end()) {
            // A copy, because to() may come back into this class before it returns.
            const auto sent = a->second;  // asked again: its answer, or the join, was lost
            to(sent.node, sent.kind, sent.data);
            return;
        }
    }
    // Remembers the answer before sending it, since to() may handle it at once on this node. The
    // answer may go elsewhere than to the asker: a join goes to the creator's node but is kept
    // under the asker's number.
    const auto answer = [&](const std::string& node, const std::string& kind, json body) {
        if (q) body["q"] = q;
        auto data = body.dump();
        if (q) {
            answered_[{from.node, q}] = {node, kind, data, 0, Clock::now()};
            forget_by(Clock::now() + kForget);
        }
        to(node, kind, std::move(data));
    };
    const auto it = codes_.find(code);
    const bool own =
        it != codes_.end() && it->second.node == from.node && it->second.key == from.key;
    if (k == "free") {
        // A `free` that comes late, when the code already belongs to another player, changes
        // nothing.
        if (own) codes_.erase(it);
        return;
    }
    if (k == "create") {
        // A player who already holds the code may create it again; live_nodes() relies on that
        // when it repeats codes.
        const bool ok = it == codes_.end() || own;
        if (ok) {
            // One open code per player.
            std::erase_if(codes_, [&](const auto& c) {
                // This may erase the entry `it` points to, so `it` must not be used after it.
                return c.second.node == from.node && c.second.key == from.key;
            });
            codes_[code] = from;
        }
        if (!j.value("re", false)) {
            answer(from.node, "code.ans", json{{"s", from.key}, {"c", code}, {"ok", ok}});
        }
        return;
    }
    if (k != "add") return;
    const auto shown = j.at("shown").get<std::string>();
    // Nobody to play with: the code is unknown or it is the asker's own, and `own` tells which.
    // The register is left as it is.
    if (it == codes_.end() || own) {
        answer(from.node, "code.ans",
               json{{"s", from.key}, {"c", code}, {"add", true}, {"own", own}, {"shown", shown}});
        return;
    }
    // The code is used up here, before the creator's node has agreed, so a second player who asks
    // for it is told that there is none. The holder is copied because the erase destroys it.
    const Holder creator = it->second;
    codes_.erase(it);
    answer(creator.node, "code.join",
           json{{"s", creator.key},
                {"c", code},
                {"n", from.node},
                {"r", from.key},
                {"shown", shown},
                {"name", j.at("name").get<std::string>()}});
}

// Works out whether the answer belongs to the request that is open now: same code, same kind and,
// when it carries a number, the same number. An answer to a request that was replaced since does
// not count as asked for.
void ClusterPlay::on_code_answer(const std::string& data) {
    const auto j = json::parse(data);
    const auto key = j.at("s").get<SessionKey>();
    const auto code = j.at("c").get<std::string>();
    const bool ok = j.value("ok", false);
    const bool add = j.value("add", false);
    const auto q = j.value("q", std::uint64_t{0});
    const auto p = pending_.find(key);
    const bool asked = p != pending_.end() && p->second.key == code && p->second.add == add &&
                       (!q || q == p->second.number);
    // Read before the request is erased on the next line; the answer to a create does not carry
    // the shown form.
    const std::string shown = asked ? p->second.shown : j.value("shown", code);
    if (asked) pending_.erase(p);
    Session* s = sessions_.find(key);
    const bool free = s && s->signed_in && !s->match;
    if (add) {
        // Only a code that nobody holds, or the player's own, comes back here; once.
        if (free && asked) {
            sessions_.tell(*s,
                           j.value("own", false) ? room_text::kOwnCode : room_text::no_code(shown));
        }
        return;
    }
    // An unwanted yes has still reserved the code at the pairer. It is given back unless the lobby
    // says it is the player's present code.
    if (!asked) {
        // A create asked again of a new pairer, or one the player no longer wants.
        if (ok && lobby_.code_of(key) != code) send_code("free", self_, key, code);
        return;
    }
    if (!ok) {
        if (free) sessions_.tell(*s, room_text::code_in_use(shown));
        return;
    }
    // The player went, signed out or began a match while the answer was on its way, so the
    // reservation is given back.
    if (!free) {
        send_code("free", self_, key, code);
        return;
    }
    // The lobby has the last word: when it already holds the code for someone else, the pairer's
    // yes is returned.
    if (lobby_.create_code(key, code, shown) == Lobby::Create::in_use) {
        sessions_.tell(*s, room_text::code_in_use(shown));
        send_code("free", self_, key, code);
        return;
    }
    // From here sweep() frees the code once the lobby drops it, and live_nodes() repeats it. An
    // older code of this player is overwritten, which loses nothing: on_code() dropped it when it
    // granted this one.
    coded_[key] = code;
    lobby_.leave_scatto(key);
    sessions_.send(*s, msg::invitation_code(shown));
}

// Runs on the creator's node, which will own the match. It takes the code and starts the match, or
// refuses the joiner. joins_ keeps what was sent for each numbered request, so a repeated join
// does not start a second match.
void ClusterPlay::on_code_join(const std::string& data) {
    const auto j = json::parse(data);
    const auto creator = j.at("s").get<SessionKey>();
    const auto code = j.at("c").get<std::string>();
    const auto shown = j.at("shown").get<std::string>();
    const RemoteSeat joiner{j.at("n").get<std::string>(), j.at("r").get<SessionKey>(),
                            j.at("name").get<std::string>(), true, shown};
    const auto q = j.value("q", std::uint64_t{0});
    if (q) {
        if (const auto a = joins_.find({joiner.node, q}); a != joins_.end()) {
            // Taken already: what it sent goes again, a match's first word while it is on.
            const auto sent = a->second;
            const Session* c = sessions_.find(creator);
            // An empty kind means that there is nothing to repeat. A refusal has match 0 and is
            // repeated whenever asked; an expectation only while the creator is still in that
            // match.
            if (!sent.kind.empty() && (!sent.match || (c && c->match == sent.match))) {
                to(sent.node, sent.kind, sent.data);
            }
            return;
        }
        // Marked as taken before anything is sent or started, so a repeat that comes in between
        // finds an empty kind and does nothing.
        joins_[{joiner.node, q}].at = Clock::now();
        forget_by(Clock::now() + kForget);
    }
    const auto remember = [&](const std::string& kind, const std::string& data,
                              std::uint64_t match) {
        if (!q) return;
        auto& a = joins_[{joiner.node, q}];
        a.node = joiner.node;
        a.kind = kind;
        a.data = data;
        a.match = match;
    };
    // The pairer's knowledge may be out of date: the lobby decides whether this creator still
    // holds the code.
    const auto holder = lobby_.holder(code);
    Session* s = holder == creator ? sessions_.find(creator) : nullptr;
    if (!s || s->match || !s->signed_in) {
        // The refusal has the form of the pairer's own answer to an add, number included, so
        // on_code_answer() on the joiner's node matches it to the open request.
        json refused{{"s", joiner.key}, {"c", code}, {"add", true}, {"shown", shown}};
        if (q) refused["q"] = q;
        const auto data = refused.dump();
        remember("code.ans", data, 0);
        to(joiner.node, "code.ans", data);
        return;
    }
    if (joiner.node == self_) {
        // Created here after the player's own look found nothing: joined here, as one node does.
        Session* other = sessions_.find(joiner.key);
        if (!other || other->match || !other->signed_in) {
            // The pairer erased the code when it passed the join on, so it has to be registered
            // again.
            send_code("create", self_, creator, code, true);  // the code still waits
            return;
        }
        // The match is the answer to the joiner's request; left open, it would wait for another
        // one.
        pending_.erase(joiner.key);
        lobby_.take_code(code);
        lobby_.forget(joiner.key);
        sessions_.send(*other, msg::invitation_code(shown));
        matches_.start({creator, joiner.key});
        return;
    }
    lobby_.take_code(code);
    // Sent before the match starts, because the joiner's node refuses a first event for a player
    // who is neither in Scatto nor expected.
    expect_match(joiner);
    matches_.start_remote(creator, joiner);
    // Remembered only if the creator is in a match now. A start that failed leaves the entry
    // without a kind, and a repeated join is then met with silence.
    if (const Session* c = sessions_.find(creator); c && c->match) {
        remember("match.expect", expect_data(joiner), c->match);
    }
}

// ---- matches owned here

void ClusterPlay::on_start(const std::string& data) {
    // The pairer asks this node to start a match between its own player and one of another node.
    // The answer is `done`, which on_scatto() there uses to close the pairing.
    const auto j = json::parse(data);
    const auto key = j.at("s").get<SessionKey>();
    const RemoteSeat remote{j.at("n").get<std::string>(),
                            j.at("r").get<SessionKey>(),
                            j.at("name").get<std::string>(),
                            false,
                            {}};
    const auto pairer = j.at("p").get<std::string>();
    const auto t = j.at("t").get<std::uint64_t>();
    // A repeated start finds its entry and gets the first result again. Without it, the player
    // would look busy with the very match that the first copy started, and the answer would
    // wrongly be no.
    const auto [it, fresh] = starts_.try_emplace({pairer, t});
    if (fresh) {
        // Not ok: our player is gone or busy, and the other one waits on.
        Session* s = sessions_.find(key);
        // The order matters: start_remote() has effects and runs only when every check before it
        // has passed.
        it->second.ok = s && !s->match && s->signed_in && lobby_.in_scatto(key) &&
                        matches_.start_remote(key, remote);
        it->second.at = Clock::now();
        forget_by(it->second.at + kForget);
    }
    out(pairer, "scatto", json{{"k", "done"}, {"t", t}, {"ok", it->second.ok}}.dump());
}

// Numbers, logs and sends one event for a remote seat. The log is a run without holes: events[i]
// has the number first + i, so the caller's numbers must rise by one. With first = 1, the 20001st
// logged event pushes out number 1 and first becomes 2.
ClusterPlay::Sent& ClusterPlay::relay(const RemoteSeat& seat, std::uint64_t match,
                                      std::uint64_t number, int owner, json body) {
    const int at = part_index(owner);
    auto [it, fresh] = parts_[static_cast<std::size_t>(at)].sent.try_emplace({match, seat.node});
    // The first event sets the route by which commands and resend requests find this share; other
    // shards read the routes, hence the lock.
    if (fresh) {
        const std::unique_lock lock(routes_mutex_);
        owned_routes_[match] = at;
    }
    auto& log = it->second;
    body["o"] = self_;
    body["m"] = match;
    body["q"] = number;
    body["s"] = seat.key;
    // Tells the relaying node how far its commands have been applied; on_event() there stops
    // repeating a command once this reaches its number.
    body["k"] = log.applied;
    if (number == 1 && seat.invited) body["x"] = seat.code;
    auto data = body.dump();
    // The log is empty at the start and whenever everything was acknowledged; either way the run
    // begins again with this event.
    if (log.events.empty()) log.first = number;
    log.events.push_back(data);
    if (log.events.size() > kKeep) {
        log.events.pop_front();
        ++log.first;
    }
    out(seat.node, "match.ev", data);
    return log;
}

void ClusterPlay::relay_event(const RemoteSeat& seat, std::uint64_t match, std::uint64_t number,
                              const OutMessage& m, int owner) {
    json params = json::array();
    // Parameters are raw bytes, which a JSON string cannot carry unless they are valid UTF-8; hex
    // makes them plain text.
    for (const auto& p : m.params) params.push_back(to_hex(p.data(), p.size()));
    relay(seat, match, number, owner,
          json{{"g", m.group}, {"c", m.code}, {"p", std::move(params)}});
}

void ClusterPlay::relay_end(const RemoteSeat& seat, std::uint64_t match, std::uint64_t number,
                            int owner) {
    // The end is an event with its own number, so it is resent and acknowledged like the others.
    // From this moment the log lives at most kKeepEnded longer.
    auto& ended = relay(seat, match, number, owner, json{{"end", true}});
    ended.ended = true;
    ended.at = Clock::now();
}

// Applies a relayed player's command at most once. A command without a number, such as the leave
// that refuses a match, is passed on without that check. Numbers may skip: a command that got lost
// is not waited for.
void ClusterPlay::on_command(const json& j, const std::string& data) {
    const auto match = j.at("m").get<std::uint64_t>();
    const auto node = j.at("n").get<std::string>();
    const auto number = j.value("k", std::uint64_t{0});
    const auto what = j.at("c").get<std::string>();
    const int at = owned_route(match);
    if (defer_unless_held(at, "match.cmd", data)) return;
    if (at >= 0) {
        auto& sent = parts_[static_cast<std::size_t>(at)].sent;
        if (const auto log = sent.find({match, node}); log != sent.end() && number) {
            if (number <= log->second.applied) {
                // Sent again: its answer was lost, or it brought none. The last event says how
                // far the commands went.
                if (!log->second.events.empty()) out(node, "match.ev", log->second.events.back());
                return;
            }
            // Raised before the command runs, so the events it causes already carry its
            // confirmation.
            log->second.applied = number;
        }
    }
    matches_.remote_command(match, node, what);
}

// `f` asks and acknowledges at once: everything below it has arrived. With events 5 to 9 in the
// log and f = 8, events 5, 6 and 7 are dropped and 8 and 9 are sent again.
void ClusterPlay::on_resend(const json& j, const std::string& data) {
    const auto node = j.at("n").get<std::string>();
    const auto from = j.at("f").get<std::uint64_t>();
    const auto match = j.at("m").get<std::uint64_t>();
    const int at = owned_route(match);
    if (at < 0 || defer_unless_held(at, "match.resend", data)) return;
    auto& sent = parts_[static_cast<std::size_t>(at)].sent;
    const auto it = sent.find({match, node});
    if (it == sent.end()) return;
    auto& log = it->second;
    // Older than what was acknowledged already: stale (its match ended there, say).
    if (from < log.first) return;
    // What comes before `from` has arrived.
    while (!log.events.empty() && log.first < from) {
        log.events.pop_front();
        ++log.first;
    }
    // take_event() answers the end with the number after it, which empties the log: the match
    // needs no more resending.
    if (log.events.empty() && log.ended) {
        forget_sent(at, it);
        return;
    }
    for (const auto& e : log.events) out(node, "match.ev", e);
}

// Erases one remote seat's log, and the route with the last of them. `it` is invalid afterwards,
// so loops have to take the next iterator before calling this.
void ClusterPlay::forget_sent(int at,
                              std::map<std::pair<std::uint64_t, std::string>, Sent>::iterator it) {
    auto& sent = parts_[static_cast<std::size_t>(at)].sent;
    const auto match = it->first.first;
    sent.erase(it);
    // Another remote seat of the match may still be relayed to.
    const auto next = sent.lower_bound({match, std::string()});
    // Keys sort by match before node, so another seat of this match, if there is one, stands first
    // here; a different match number means that none is left.
    if (next != sent.end() && next->first.first == match) return;
    const std::unique_lock lock(routes_mutex_);
    owned_routes_.erase(match);
}

// ---- matches relayed here

void ClusterPlay::on_expect(const std::string& data) {
    const auto j = json::parse(data);
    take_expect(j.at("s").get<SessionKey>(), j.at("o").get<std::string>(),
                j.value("code", std::string()));
}

// Called for match.expect and for an invitation's first event. When both arrive, the second finds
// the same owner noted and returns, so the player is not shown the code twice.
void ClusterPlay::take_expect(SessionKey key, const std::string& owner, const std::string& code) {
    if (const auto p = pending_.find(key); p != pending_.end() && p->second.add) {
        pending_.erase(p);  // the code it asked for: this match
    }
    Session* s = sessions_.find(key);
    if (!s || s->match || !s->signed_in) return;  // its first event is refused
    if (const auto e = expected_.find(key); e != expected_.end() && e->second == owner) return;
    expected_[key] = owner;
    if (!code.empty()) {
        lobby_.forget(key);
        sessions_.send(*s, msg::invitation_code(code));
    }
}

// Finds the relayed match by its route, or begins it with event number 1, and then passes events
// on strictly in order. A known match needs only its own shard; a beginning touches the lobby, the
// friends and the routes and is deferred until no single shard is held.
void ClusterPlay::on_event(const json& j, const std::string& data) {
    const auto owner = j.at("o").get<std::string>();
    const auto id = j.at("m").get<std::uint64_t>();
    const auto number = j.at("q").get<std::uint64_t>();
    const auto key = j.at("s").get<SessionKey>();
    const auto applied = j.value("k", std::uint64_t{0});
    const auto route = relayed_route(owner, id);
    int at = route.part;
    if (defer_unless_held(at, "match.ev", data)) return;
    std::map<std::uint64_t, Relayed>::iterator it;
    bool found = false;
    if (at >= 0) {
        auto& p = parts_[static_cast<std::size_t>(at)];
        // Without this entry, a late first event of a finished match would begin it again.
        if (const auto f = p.finished.find({owner, id}); f != p.finished.end()) {
            // Late or resent; or the owner's answer to our leave.
            if (f->second.leave && (applied >= f->second.leave || j.contains("end"))) {
                f->second.leave = 0;
            }
            return;
        }
        if (route.local) {
            it = p.relayed.find(route.local);
            found = it != p.relayed.end();
        }
    }
    if (!found) {
        // The match begins here: that takes every lock.
        if (Shards::holding() >= 0) {
            shards_.defer([this, data] { message("match.ev", data); });
            return;
        }
        Session* s = sessions_.find(key);
        if (number != 1) {
            // Its first events were lost: the owner sends them again.
            if (s && !s->match && s->signed_in) {
                out(owner, "match.resend", json{{"m", id}, {"n", self_}, {"f", 1}}.dump());
            }
            return;
        }
        // An invitation whose match.expect was lost.
        if (j.contains("x")) take_expect(key, owner, j.at("x").get<std::string>());
        bool expected = false;
        // One expectation serves one first event: it is erased whether or not it names this owner.
        if (const auto e = expected_.find(key); e != expected_.end()) {
            expected = e->second == owner;
            expected_.erase(e);
        }
        // A refusal's words that still come are dropped by a shard too (the first without a
        // session), not under every lock.
        at = part_index(s ? s->shard : 0);
        if (!s || s->match || !s->signed_in || (!lobby_.in_scatto(key) && !expected)) {
            out(owner, "match.cmd", json{{"m", id}, {"n", self_}, {"c", "leave"}}.dump());
            // The refusal is remembered like a finished match, so the events that follow are
            // dropped and do not ask for a resend.
            parts_[static_cast<std::size_t>(at)].finished[{owner, id}].at = Clock::now();
            const std::unique_lock lock(routes_mutex_);
            relayed_routes_[{owner, id}] = {at, 0};
            return;
        }
        Relayed r;
        r.owner = owner;
        r.id = id;
        r.key = key;
        // The session refers to the match by an id reserved here, because the owner's id means
        // something only together with the owner's name.
        r.local = matches_.reserve_id();
        r.heard = Clock::now();
        lobby_.forget(key);
        s->match = r.local;
        s->seat = 0;
        friend_lists_.announce_free(*s, false);
        {
            // Both routes are set under one lock, so no reader finds one without the other.
            const std::unique_lock lock(routes_mutex_);
            relayed_routes_[{owner, id}] = {at, r.local};
            local_routes_[r.local] = at;
        }
        it = parts_[static_cast<std::size_t>(at)].relayed.emplace(r.local, std::move(r)).first;
    }
    auto& home = parts_[static_cast<std::size_t>(at)];
    auto& r = it->second;
    // Only the newest command is kept, so its own number must be reached: with commands = 4, a
    // confirmation of 3 changes nothing and 4 clears it. This stands before the duplicate check
    // because on_command() answers a repeated command with its last event, which has often arrived
    // already.
    if (!r.unconfirmed.empty() && applied >= r.commands) r.unconfirmed.clear();
    if (number <= r.received) return;  // a duplicate
    if (number > r.received + 1) {
        // Past a gap: kept until what is missing comes.
        if (r.ahead.size() < kAhead) r.ahead.emplace(number, data);
        // Asks once per gap, and again only after kQuiet. With 4 received, event 7 asks for 5
        // onwards, and event 8 right behind it asks nothing.
        if (r.asking != r.received + 1 || Clock::now() - r.asked >= kQuiet) ask_resend(r);
        return;
    }
    // The events that waited past the gap follow it.
    json later;
    // `later` owns the parsed text while `event` points to it. When take_event() returns false the
    // entry behind `r` is gone, so the loop must stop before touching it.
    for (const json* event = &j; take_event(home, it, *event); event = &later) {
        const auto next = r.ahead.find(r.received + 1);
        if (next == r.ahead.end()) break;
        later = json::parse(next->second);
        r.ahead.erase(r.ahead.begin(), std::next(next));
    }
}

// Applies the one event that is next in order. False means that the match has ended here and `it`
// is no longer valid.
bool ClusterPlay::take_event(Part& part, std::map<std::uint64_t, Relayed>::iterator it,
                             const json& j) {
    auto& r = it->second;
    // Counted before the rest is read: an event with unreadable parameters throws below and is
    // dropped, where otherwise it would be asked for again and again.
    r.received = j.at("q").get<std::uint64_t>();
    r.heard = Clock::now();
    Session* s = sessions_.find(r.key);
    if (!s || s->match != r.local) {
        end_relayed(part, it);
        return false;
    }
    if (j.contains("end")) {
        // Everything came: the owner may forget the match.
        out(r.owner, "match.resend", json{{"m", r.id}, {"n", self_}, {"f", r.received + 1}}.dump());
        end_relayed(part, it);
        return false;
    }
    OutMessage m;
    m.group = j.at("g").get<std::uint8_t>();
    m.code = j.at("c").get<std::uint8_t>();
    for (const auto& p : j.at("p")) {
        auto bytes = unhex(p.get<std::string>());
        if (!bytes) throw std::invalid_argument("a parameter that is not hex");
        m.params.push_back(std::move(*bytes));
    }
    // What the owner's player leaving would show, should the owner go.
    if (m.group == 2 && m.code == 12) r.own_seat = byte_of(m, 0);
    if (m.group == 2 && m.code == 13) r.names[byte_of(m, 0)] = net::read_text(m.params, 1);
    if (m.group == 2 && m.code == 9) r.totals[byte_of(m, 0, 1)] = byte_of(m, 0);
    if (m.group == 2 && m.code == 14) r.over = true;
    // `m` is moved away here, so the copies for owner_gone() have to be taken above.
    matches_.send_in_match(*s, r.local, std::move(m));
    return true;
}

// Also acknowledges everything up to r.received. asking and asked are what on_event() and
// tick_part() look at to keep requests kQuiet apart.
void ClusterPlay::ask_resend(Relayed& r) {
    r.asking = r.received + 1;
    r.asked = Clock::now();
    out(r.owner, "match.resend", json{{"m", r.id}, {"n", self_}, {"f", r.asking}}.dump());
}

void ClusterPlay::send_command(const std::string& owner, std::uint64_t match,
                               const std::string& what, std::uint64_t number) {
    out(owner, "match.cmd", json{{"m", match}, {"n", self_}, {"c", what}, {"k", number}}.dump());
}

// Sends a player's action to the node that owns the match. False means that it was not handled
// here: the match is not relayed, or it belongs to another shard than the one held.
bool ClusterPlay::command(Session& s, const std::string& what) {
    int at = -1;
    {
        const std::shared_lock lock(routes_mutex_);
        const auto route = local_routes_.find(s.match);
        if (route == local_routes_.end()) return false;
        at = route->second;
    }
    const int held = Shards::holding();
    if (held >= 0 && held != at) return false;  // Matches::owner() sends it to its shard
    auto& p = parts_[static_cast<std::size_t>(at)];
    const auto it = p.relayed.find(s.match);
    if (it == p.relayed.end()) return false;
    auto& r = it->second;
    const auto number = ++r.commands;
    send_command(r.owner, r.id, what, number);
    if (what == "leave") {
        // The match ends here at once, without waiting for the owner. The number is handed on so
        // that tick_part() can repeat the leave until it is confirmed.
        end_relayed(p, it, number);
        return true;
    }
    // Replaces an older command that was not confirmed. Repeating that one would be useless, as
    // the owner ignores numbers it has already passed.
    r.unconfirmed = what;
    r.resend.restart(Clock::now());
    return true;
}

// Moves a match from relayed to finished and frees its player. A `leave` other than 0 is the
// number of a leave that the owner still has to confirm. `it` is invalid afterwards.
void ClusterPlay::end_relayed(Part& part, std::map<std::uint64_t, Relayed>::iterator it,
                              std::uint64_t leave) {
    // Copied because the entry is erased before `free` runs, which may be much later.
    const auto key = it->second.key;
    const auto local = it->second.local;
    auto& f = part.finished[{it->second.owner, it->second.id}];
    f.at = Clock::now();
    f.leave = leave;
    f.resend.restart(f.at);
    {
        const std::unique_lock lock(routes_mutex_);
        // Its late words still go to this share, which now holds it as finished.
        if (const auto route = relayed_routes_.find({it->second.owner, it->second.id});
            route != relayed_routes_.end()) {
            route->second.local = 0;
        }
        local_routes_.erase(local);
    }
    part.relayed.erase(it);
    // Freeing the player tells its friends, on any shard; and the last events may still wait
    // in the session's shard, which sends only to a session still in this match.
    auto free = [this, key, local] {
        // Checked when it runs: by then the session may be gone or already in another match, which
        // must not be ended.
        if (Session* s = sessions_.find(key); s && s->match == local) {
            s->match = 0;
            friend_lists_.announce_free(*s, true);
        }
    };
    if (Shards::must_defer()) {
        shards_.defer(std::move(free));
    } else {
        free();
    }
}

// Repeats or gives up what was not answered and forgets what is old enough. Without every_shard,
// the shards' own shares are left to tick_shard() and only the shared one is done here.
void ClusterPlay::tick(bool every_shard) {
    const auto now = Clock::now();
    bool requeued = false;
    for (auto it = pairings_.begin(); it != pairings_.end();) {
        auto& p = it->second;
        const auto step = p.resend.due(now);
        if (step == Resend::Due::again) out(p.first.node, "match.start", p.data);
        if (step != Resend::Due::give_up) {
            ++it;
        } else {
            requeue(p);  // that node does not answer: the other one need not wait for it
            requeued = true;
            it = pairings_.erase(it);
        }
    }
    // After the loop, since pair() adds to pairings_.
    if (requeued) pair();
    // What was remembered long enough goes; the first of the rest says when tick() is next due.
    forget_at_ = Clock::time_point::max();
    // Drops entries that have reached kForget and lowers forget_at_ to the first expiry among the
    // rest. forget_at_ must be reset before, and all three tables have to pass through here before
    // refresh_due() reads it.
    const auto forget = [&](auto& remembered) {
        std::erase_if(remembered, [&](const auto& e) {
            if (now - e.second.at >= kForget) return true;
            forget_at_ = std::min(forget_at_, e.second.at + kForget);
            return false;
        });
    };
    forget(starts_);
    retry_requests(now);
    forget(answered_);
    forget(joins_);
    for (int at = 0; at < static_cast<int>(parts_.size()); ++at) {
        if (every_shard || at == static_cast<int>(parts_.size()) - 1) tick_part(at, now);
    }
    refresh_due();
}

void ClusterPlay::tick_shard(int shard) {
    // The shared share is refused: tick() does it on each call.
    if (shard >= 0 && shard < static_cast<int>(parts_.size()) - 1) tick_part(shard, Clock::now());
}

void ClusterPlay::tick_part(int at, Clock::time_point now) {
    auto& part = parts_[static_cast<std::size_t>(at)];
    for (auto& [local, r] : part.relayed) {
        if (!r.unconfirmed.empty()) {
            const auto step = r.resend.due(now);
            if (step == Resend::Due::again) send_command(r.owner, r.id, r.unconfirmed, r.commands);
            // Out of turn, most likely: it brought nothing.
            if (step == Resend::Due::give_up) r.unconfirmed.clear();
        }
        // When the newest event is lost, nothing behind it shows a gap. So after kQuiet without an
        // event or a question, the next one is asked for; the request acknowledges the earlier
        // ones as well.
        if (now - std::max(r.heard, r.asked) >= kQuiet) ask_resend(r);
    }
    for (auto it = part.finished.begin(); it != part.finished.end();) {
        auto& f = it->second;
        // The player has left, but the owner has not confirmed it: the leave is repeated under its
        // old number, so that it counts once.
        if (f.leave) {
            const auto step = f.resend.due(now);
            if (step == Resend::Due::again)
                send_command(it->first.first, it->first.second, "leave", f.leave);
            if (step == Resend::Due::give_up) f.leave = 0;
        }
        if (now - f.at < kForget) {
            ++it;
            continue;
        }
        {
            // The route goes together with the finished entry it leads to.
            const std::unique_lock lock(routes_mutex_);
            relayed_routes_.erase(it->first);
        }
        it = part.finished.erase(it);
    }
    for (auto it = part.sent.begin(); it != part.sent.end();) {
        // Taken first, because forget_sent() erases `it`.
        const auto next = std::next(it);
        if (it->second.ended && now - it->second.at >= kKeepEnded) forget_sent(at, it);
        it = next;
    }
}

// ---- nodes going

void ClusterPlay::owner_gone(Relayed& r) {
    Session* s = sessions_.find(r.key);
    if (!s || s->match != r.local || r.over) return;
    // As the owner's match would have told our player had the other seat left.
    Pig::Classifica ranking;
    // Rebuilt from the names and totals that take_event() saved, as the owner can no longer be
    // asked. The player sees the other seats removed for leaving, then the ranking, then a win by
    // abandonment.
    for (const auto& [seat, name] : r.names) {
        ranking.emplace_back(seat, name, r.totals[seat], seat != r.own_seat, 0);
    }
    Pig::ordina_classifica(ranking);
    for (const auto& line : ranking) {
        if (line.turno != r.own_seat) {
            sessions_.send(*s, msg::removed(Pig::motivo_rimozione::rimosso_per_Abbandono,
                                            line.turno, line.nome));
        }
    }
    for (const auto& line : ranking) sessions_.send(*s, msg::ranking_line(line));
    sessions_.send(*s, msg::outcome(Stato_Vittoria::vinto_per_Abbandono));
}

// Clears whatever depends on a node that went, then lets live_nodes() choose a new pairer if that
// node was the one. Runs over every share, so it must not be called with a single shard held.
void ClusterPlay::node_down(const std::string& node) {
    std::erase_if(queue_, [&](const Waiting& q) { return q.node == node; });
    bool requeued = false;
    for (auto it = pairings_.begin(); it != pairings_.end();) {
        // Only the node asked to start the match matters here. Its pairing will get no answer, so
        // the other player returns to the front of the queue.
        if (it->second.first.node != node) {
            ++it;
            continue;
        }
        if (it->second.second.node != node) requeue(it->second);
        requeued = true;
        it = pairings_.erase(it);
    }
    if (requeued) pair();
    std::erase_if(codes_, [&](const auto& c) { return c.second.node == node; });
    std::erase_if(expected_, [&](const auto& e) { return e.second == node; });
    // Before the shares are cleared, so that anything this still logs for the node is dropped by
    // the loop below.
    matches_.abandon_node(node);
    for (int at = 0; at < static_cast<int>(parts_.size()); ++at) {
        auto& part = parts_[static_cast<std::size_t>(at)];
        for (auto it = part.sent.begin(); it != part.sent.end();) {
            const auto next = std::next(it);
            if (it->first.second == node) forget_sent(at, it);
            it = next;
        }
        for (auto it = part.relayed.begin(); it != part.relayed.end();) {
            auto next = std::next(it);
            if (it->second.owner == node) {
                // Must come before end_relayed(), which frees the player and erases the entry that
                // this reads.
                owner_gone(it->second);
                end_relayed(part, it);
            }
            it = next;
        }
    }
    // The node has to be out of the list first, or it could be chosen as pairer again.
    // live_nodes() takes its list by value, so passing peers_ itself is fine.
    std::erase(peers_, node);
    live_nodes(peers_);
}

}  // namespace pig::server
