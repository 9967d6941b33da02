/*
 * Holds the parts of the bus that need no transport: cancelling subscriptions, requests with one
 * answer, and the rules for subjects. request() files an entry under a fresh id and publishes with
 * a reply subject ending in that id. An answer, a timeout, a notice of no responders and a failed
 * publish all go to finish(), where the first to arrive takes the entry and the rest find nothing.
 * No lock guards the entries, so these calls must not overlap.
 */
#include "bus.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace pig::server {

const char* bus_event_name(BusEvent e) {
    switch (e) {
        case BusEvent::connected:
            return "connected";
        case BusEvent::lost:
            return "lost";
        case BusEvent::back:
            return "back";
    }
    return "?";
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        cancel_ = std::move(other.cancel_);
        // A move need not empty its source, and two owners would cancel twice.
        other.cancel_ = nullptr;
    }
    return *this;
}

void Subscription::reset() {
    if (!cancel_) return;
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    cancel();
}

// ---- requests

struct Requester::Open {
    explicit Open(const asio::any_io_executor& ex) : timer(ex) {}
    asio::steady_timer timer;
    Done done;
};

Requester::Requester(Bus& bus, std::string reply_prefix)
    : bus_(bus), prefix_(std::move(reply_prefix)) {
    if (!valid_subject(prefix_)) throw std::invalid_argument("bus: bad reply prefix " + prefix_);
    sub_ = bus_.subscribe(prefix_ + ".*", [this](const BusMessage& m) {
        std::uint64_t id = 0;
        // With prefix "r.a", the subject "r.a.12" leaves "12"; a tail such as "12x" is ignored
        // below.
        const auto tail = std::string_view(m.subject).substr(prefix_.size() + 1);
        const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), id);
        if (ec != std::errc() || end != tail.data() + tail.size()) return;
        if (m.no_responders) {
            finish(id, std::nullopt);
        } else {
            finish(id, m.data);
        }
    });
}

// Handlers already queued see the cleared flag, or a dead pointer, and return without touching
// this object. Requests still open are dropped without calling done.
Requester::~Requester() {
    *alive_ = false;
    sub_.reset();
}

void Requester::request(std::string_view subject, std::string_view data,
                        std::chrono::milliseconds timeout, Done done) {
    const auto id = next_++;
    auto open = std::make_unique<Open>(bus_.executor());
    open->done = std::move(done);
    open->timer.expires_after(timeout);
    open->timer.async_wait([this, id, alive = std::weak_ptr(alive_)](const std::error_code& ec) {
        const auto a = alive.lock();
        if (ec || !a || !*a) return;
        finish(id, std::nullopt);
    });
    // Filed before publishing, so an answer that arrives during publish() finds its entry.
    open_.emplace(id, std::move(open));
    if (!bus_.publish(subject, data, prefix_ + "." + std::to_string(id))) {
        // Posted, so a failed publish does not run done while the caller is still inside
        // request().
        asio::post(bus_.executor(), [this, id, alive = std::weak_ptr(alive_)] {
            const auto a = alive.lock();
            if (a && *a) finish(id, std::nullopt);
        });
    }
}

void Requester::finish(std::uint64_t id, std::optional<std::string> answer) {
    const auto it = open_.find(id);
    if (it == open_.end()) return;  // answered already, or timed out: a late answer is dropped
    // Taken out of the map first, because done may start another request and change the map.
    auto open = std::move(it->second);
    open_.erase(it);
    open->timer.cancel();
    open->done(std::move(answer));
}

// ---- subjects

namespace {

constexpr std::size_t kMaxSubject = 255;

// "a..b" gives "a", "" and "b"; the empty token is what makes valid_subject() refuse it.
std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

bool plain_token(std::string_view t) {
    if (t.empty()) return false;
    for (const char c : t) {
        if (c <= ' ' || c > '~' || c == '*' || c == '>') return false;
    }
    return true;
}

}  // namespace

bool valid_subject(std::string_view subject) {
    if (subject.empty() || subject.size() > kMaxSubject) return false;
    for (const auto t : tokens(subject)) {
        if (!plain_token(t)) return false;
    }
    return true;
}

bool valid_pattern(std::string_view pattern) {
    if (pattern.empty() || pattern.size() > kMaxSubject) return false;
    const auto ts = tokens(pattern);
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (ts[i] == "*") continue;
        if (ts[i] == ">" && i + 1 == ts.size()) continue;
        if (!plain_token(ts[i])) return false;
    }
    return true;
}

bool subject_matches(std::string_view pattern, std::string_view subject) {
    const auto p = tokens(pattern);
    const auto s = tokens(subject);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // "a.>" matches "a.b" and "a.b.c" but not "a", as ">" needs at least one token.
        if (p[i] == ">") return s.size() > i;
        if (i >= s.size()) return false;
        if (p[i] != "*" && p[i] != s[i]) return false;
    }
    // "a.*" gets through the loop against "a.b.c" and fails here, 2 tokens against 3.
    return p.size() == s.size();
}

}  // namespace pig::server
