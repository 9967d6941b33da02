// Guessing PINs and reading secrets: address ranges, the attempt limiter (on an injected clock
// and raced on threads), attacks on a real server from several loopback addresses, the modes of
// the database files and of a configuration file that holds the token key, stronger digests at
// sign-in, and what the log keeps of failed sign-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>

#include "harness.hpp"
#include "log/log.hpp"
#include "net/params.hpp"
#include "server/accounts.hpp"
#include "server/address_range.hpp"
#include "server/command_line.hpp"
#include "server/storage.hpp"
#include "temp_dir.hpp"

namespace pig::server {
namespace {

using namespace std::chrono_literals;
using test::RawPeer;
using test::ServerUnderTest;
using Verdict = AttemptLimiter::Verdict;

// ---- address ranges

TEST(AddressRange, Ipv4StandsAloneIpv6GroupsBySlash64) {
    // Pairs of raw address and expected range. For IPv6 the first four groups are kept, in lower
    // case, and the scope after % is dropped, so 2001:DB8:1:2::9 and 2001:db8:1:2:aa::5 fall into
    // the same range. An IPv4-mapped address takes its plain IPv4 form, and text that is no
    // address, even an empty one, comes back unchanged.
    const struct {
        const char* address;
        const char* range;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aa::5", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::9", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"?", "?"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(address_range(c.address), c.range) << c.address;
}

// ---- the limiter on an injected clock

enum class Then { fail, succeed, hold, give_back };

// One attempt put to the limiter. The time counts from the start of the scenario, not from the
// step before, and the address goes in as written, so the limiter does the grouping into ranges
// itself.
struct Step {
    double at_seconds;
    std::uint64_t account;
    const char* address;
    Verdict expected;
    Then then = Then::fail;  // what happens to an allowed attempt
};

// A row with its own limiter. Its steps run in order on that one limiter, so what a step expects
// depends on all that the steps before it left behind.
struct Scenario {
    const char* label;
    AttemptLimiter::Rules rules;
    std::vector<Step> steps;
};

// As the scenarios use them: 3 failures slow an account, 20 limit an address, failures count for
// 60 s, and the first wait is 1 s. The wait is 1 s doubled for each further failure of that
// address on the account: after three failures at 0 s it is 4 s, a fourth at 4 s makes it 8 s
// (until 12 s), a fifth at 12 s makes it 16 s (until 28 s).
constexpr AttemptLimiter::Rules kRules{3, 20, Millis(60'000), Millis(1000)};
constexpr auto ok = Verdict::allowed;
constexpr auto slowed = Verdict::account_slowed;
constexpr auto limited = Verdict::address_limited;

TEST(AttemptLimiter, Scenarios) {
    // Two limits are told apart here. The account limit slows just those addresses that have
    // failed on the account themselves, while the address limit refuses a range on any account. In
    // the row where a success clears failures, the limit is 5: the two early failures are dropped,
    // accounts 2 to 6 bring five new ones, and account 7 is refused. Had the two stayed, account 5
    // would already have been refused.
    const Scenario scenarios[] = {
        {"the owner is served from an address that has not failed on the account",
         kRules,
         {{0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", slowed},
          {0, 1, "10.0.0.2", ok, Then::succeed},
          {0, 1, "10.0.0.1", ok}}},
        {"the wait of a failing address doubles with each of its failures",
         kRules,
         {{0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {3.9, 1, "10.0.0.1", slowed},
          {4, 1, "10.0.0.1", ok},
          {11.9, 1, "10.0.0.1", slowed},
          {12, 1, "10.0.0.1", ok},
          {27.9, 1, "10.0.0.1", slowed},
          {28, 1, "10.0.0.1", ok, Then::succeed}}},
        {"the owner's own mistake slows only the owner's address, and briefly",
         kRules,
         {{0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.2", ok},
          {0, 1, "10.0.0.2", slowed},
          {0, 1, "10.0.0.3", ok, Then::succeed},
          {0, 1, "10.0.0.2", ok, Then::succeed}}},
        {"a second address of the same /64 waits like the first",
         kRules,
         {{0, 1, "2001:db8:0:7::1", ok},
          {0, 1, "2001:db8:0:7::2", ok},
          {0, 1, "2001:db8:0:7:ffff::3", ok},
          {0, 1, "2001:db8:0:7::99", slowed},
          {0, 1, "2001:db8:0:8::1", ok, Then::succeed}}},
        {"an IPv4-mapped address is its IPv4 address",
         kRules,
         {{0, 1, "10.0.0.1", ok},
          {0, 1, "::ffff:10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {0, 1, "::ffff:10.0.0.1", slowed}}},
        {"an address that fails on many accounts is refused on all of them until the window ends",
         {3, 5, Millis(60'000), Millis(1000)},
         {{0, 1, "10.0.0.1", ok},
          {0, 2, "10.0.0.1", ok},
          {0, 3, "10.0.0.1", ok},
          {0, 4, "10.0.0.1", ok},
          {0, 5, "10.0.0.1", ok},
          {0, 6, "10.0.0.1", limited},
          {0, 6, "::ffff:10.0.0.1", limited},
          {0, 6, "10.0.0.9", ok, Then::succeed},
          {59.9, 7, "10.0.0.1", limited},
          {60, 7, "10.0.0.1", ok}}},
        {"a success clears the address's failures on that account only",
         {3, 5, Millis(60'000), Millis(1000)},
         {{0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok, Then::succeed},
          {0, 2, "10.0.0.1", ok},
          {0, 3, "10.0.0.1", ok},
          {0, 4, "10.0.0.1", ok},
          {0, 5, "10.0.0.1", ok},
          {0, 6, "10.0.0.1", ok},
          {0, 7, "10.0.0.1", limited}}},
        {"an attempt in flight counts as a failure until it is settled",
         kRules,
         {{0, 1, "10.0.0.1", ok, Then::hold},
          {0, 1, "10.0.0.1", ok, Then::hold},
          {0, 1, "10.0.0.1", ok, Then::hold},
          {0, 1, "10.0.0.1", slowed},
          {0, 1, "10.0.0.2", ok, Then::hold}}},
        {"an attempt given back unchecked counts nothing",
         {3, 2, Millis(60'000), Millis(1000)},
         {{0, 1, "10.0.0.1", ok, Then::give_back},
          {0, 1, "10.0.0.1", ok, Then::give_back},
          {0, 1, "10.0.0.1", ok, Then::give_back},
          {0, 1, "10.0.0.1", ok},
          {0, 1, "10.0.0.1", ok},
          {0, 2, "10.0.0.1", limited}}},
    };
    // Time is made up, so 3.9 s and 4 s are told apart without sleeping. Starting 1000 hours after
    // the clock's zero leaves room to look back a whole window from the first step.
    const auto t0 = AttemptLimiter::Clock::time_point{} + 1000h;
    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.label);
        AttemptLimiter lim(sc.rules);
        for (std::size_t i = 0; i < sc.steps.size(); ++i) {
            const auto& st = sc.steps[i];
            // The cast cuts to whole milliseconds. The steps lie 100 ms before a limit or right on
            // it, so a lost millisecond in a time such as 3.9 s could not change a verdict.
            const auto now = t0 + std::chrono::duration_cast<Millis>(
                                      std::chrono::duration<double>(st.at_seconds));
            // An allowed attempt is already counted when this returns. It stays counted until
            // settle replaces it with a result or release takes it back.
            const auto d = lim.reserve(st.account, st.address, now);
            EXPECT_EQ(d.verdict, st.expected) << "step " << i << " from " << st.address;
            // A refused attempt holds no reservation, so it must be neither settled nor released.
            // It must still say how long to wait.
            if (!d.allowed()) {
                EXPECT_GT(d.retry_after, Millis(0)) << "step " << i;
                continue;
            }
            switch (st.then) {
                case Then::fail:
                    lim.settle(st.account, st.address, false, now);
                    break;
                case Then::succeed:
                    lim.settle(st.account, st.address, true, now);
                    break;
                case Then::give_back:
                    lim.release(st.account, st.address);
                    break;
                // Nothing is settled, so the reservation stays open for the rest of the scenario
                // and weighs on the later steps.
                case Then::hold:
                    break;
            }
        }
    }
}

// Four addresses fail once each on account 9. All four are let in, though the account is slowed
// after the third, because none of them has failed on it before.
TEST(AttemptLimiter, TheFailureThatSlowsTheAccountIsReportedOnceAndEverythingIsForgotten) {
    AttemptLimiter lim(kRules);
    const auto t0 = AttemptLimiter::Clock::time_point{} + 1000h;
    std::vector<bool> reported;
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
        ASSERT_TRUE(lim.reserve(9, address, t0).allowed());
        reported.push_back(lim.settle(9, address, false, t0));
    }
    // The result of settle is true just for the failure that brings the account to its limit of 3,
    // so a caller can report it once. The fourth failure finds the account slowed already.
    EXPECT_EQ(reported, (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(lim.slowed(9, t0));
    // 61 s is past the 60 s window. The answer has to follow from the time alone, since the sweep
    // that drops the old entries runs after this check.
    EXPECT_FALSE(lim.slowed(9, t0 + 61s));
    lim.sweep(t0 + 61s);
    EXPECT_EQ(lim.tracked(), 0u) << "nothing is kept of failures past the window";
}

// Eight threads ask for five places, so three must be refused whatever the order. A limiter that
// checked and counted in two separate steps could let more through.
TEST(AttemptLimiter, AttemptsRacingOnThreadsPassNoMoreThanTheLimit) {
    constexpr int kThreads = 8;
    for (const bool same_account : {true, false}) {
        SCOPED_TRACE(same_account ? "one account" : "one address, many accounts");
        // Each pass leaves one limit to decide. With one account the address limit is raised to
        // 100, out of reach of eight attempts. With eight accounts each one sees a single attempt,
        // so its limit of 5 is out of reach and the address limit of 5 decides.
        AttemptLimiter lim({5, same_account ? 100 : 5, Millis(60'000), Millis(60'000)});
        // One moment is shared by all threads, so no wait or window can run out between two
        // attempts, however slowly the threads run.
        const auto now = AttemptLimiter::Clock::now();
        // The first latch lets the threads go together, once all of them are running. The second
        // holds back settling.
        std::latch start(kThreads), reserved(kThreads);
        std::atomic<int> passed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                const std::uint64_t account = same_account ? 1 : 100 + i;
                start.arrive_and_wait();
                const bool allowed = lim.reserve(account, "10.0.0.1", now).allowed();
                if (allowed) ++passed;
                // Every thread has asked before any attempt is settled: the digests overlap.
                reserved.arrive_and_wait();
                if (allowed) lim.settle(account, "10.0.0.1", false, now);
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(passed.load(), 5);
    }
}

// ---- attacks on a real server from several loopback addresses

// Every line the log writes while it lives.
class LogRecorder {
  public:
    // The capture keeps a pointer to this object, so the recorder must stay where it was built.
    // Server threads write lines while a test may read them, hence the mutex, and the text is
    // copied because a view need not outlive the call.
    LogRecorder() {
        log::set_log_capture([this](log::LogLevel, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // Takes the capture out before the members it writes to are destroyed. It puts back an empty
    // function, not an earlier capture, so recorders are used one after the other.
    ~LogRecorder() { log::set_log_capture({}); }
    // Returns a copy, so a test can walk through it while further lines are being added.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Whether `word` stands in the line as a whole number or address, not inside a longer one.
bool has_word(const std::string& line, const std::string& word) {
    const auto part = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':';
    };
    // The search goes on one character after a failed match. For the word 11 in "111 11", the
    // matches at 0 and 1 touch another digit, and the one at 4 counts.
    for (std::size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        const bool starts = at == 0 || !part(line[at - 1]);
        const std::size_t end = at + word.size();
        // A sentence may end right after it.
        const bool ends = end == line.size() || !part(line[end]) ||
                          (line[end] == '.' && (end + 1 == line.size() || line[end + 1] == ' '));
        if (starts && ends) return true;
    }
    return false;
}

// A wrong PIN and a refusal by the limiter both leave signed_in false. The notice is what tells
// them apart.
struct Outcome {
    bool signed_in = false;
    bool told_to_wait = false;  // a notice before the refusal
};

Outcome try_pin(std::uint16_t port, const std::string& from, std::uint64_t id, std::int32_t pin) {
    RawPeer p(port, from);
    p.open_session();
    p.send(1, 33, {net::param_text("ENGLISH")});
    p.send(1, 31, {net::param_u64(15)});
    p.send(1, 37, {net::param_u64(id), net::param_i32(pin)});
    const auto r = p.expect(1, 13);
    Outcome o;
    o.signed_in = r.byte(1) == 1;
    // The notice comes before the 1,13 answer, so it is already in the messages seen by the time
    // the wait above ends.
    for (const auto& m : p.seen) {
        o.told_to_wait =
            o.told_to_wait || (m.is(1, 47) && m.text(1).find("try again") != std::string::npos);
    }
    return o;
}

struct Owner {
    std::uint64_t id = 0;
    std::int32_t pin = 0;
    // Differs from the right PIN and keeps to six digits for a six-digit PIN: 424242 gives 424243,
    // and 999999 goes round to 100000.
    std::int32_t wrong() const { return pin == 999999 ? 100000 : pin + 1; }
};

// Writes the account straight into the storage, without a sign-up. The iteration count sets how
// costly checking the PIN is, and the PIN is returned in clear because the tests have to type it.
Owner make_account(Storage& storage, const std::string& name, std::int32_t pin,
                   std::int32_t iterations) {
    // Kept across calls and tests, so no two accounts made here share a link number: the first
    // gets 1001, the next 1002.
    static std::uint64_t link = 1000;
    const auto a = storage.create_account("", "", make_pin_record(pin, iterations), 7, ++link, 0);
    EXPECT_TRUE(storage.set_name(a.id, name, name));
    return {a.id, pin};
}

struct Try {
    const char* from;
    int account;  // index into the row's accounts
    bool right_pin;
};

// The two expected values at the end concern the probe. The attempts before it are just checked
// for signing in or not.
struct Attack {
    const char* label;
    int accounts;
    // A right PIN may stand among these. The last row has the owner sign in between two wrong
    // guesses.
    std::vector<Try> wrong;  // the attacker's wrong PINs, in order
    Try probe;               // then this attempt
    bool signed_in;
    bool told_to_wait;
};

// One server serves all rows, and its limiter remembers failures from row to row. Therefore each
// row brings its own addresses and fresh accounts, and a new row must do the same.
TEST(Attacks, OnARealServerFromSeveralAddresses) {
    auto cfg = test::test_config();
    // With 3 per account and 6 per address, two wrong PINs on each of three accounts reach the
    // address limit without slowing any account.
    cfg.limits.pin_failures_per_account = 3;
    cfg.limits.pin_failures_per_address = 6;
    // Long, so that no refusal depends on how fast this machine runs.
    cfg.limits.pin_retry_delay = std::chrono::minutes(10);
    // Declared before the server, so it is destroyed after it and still catches what the server
    // logs while stopping.
    LogRecorder log;
    ServerUnderTest srv(cfg);
    // In the first row the fourth wrong PIN is already held back by the limiter, which the loop
    // sees as just another failed sign-in. In the last row the owner's success wipes out two
    // failures, so the next wrong PIN counts as the first and the probe as the second. The probe
    // is refused for its PIN and no notice comes.
    const Attack attacks[] = {
        {"wrong PINs from one address, then the owner from another signs in",
         1,
         {{"127.0.0.2", 0, false},
          {"127.0.0.2", 0, false},
          {"127.0.0.2", 0, false},
          {"127.0.0.2", 0, false}},
         {"127.0.0.3", 0, true},
         true,
         false},
        {"the address that failed waits, even with the right PIN",
         1,
         {{"127.0.0.4", 0, false}, {"127.0.0.4", 0, false}, {"127.0.0.4", 0, false}},
         {"127.0.0.4", 0, true},
         false,
         true},
        {"an address that failed on many accounts is refused on another one",
         4,
         {{"127.0.0.5", 0, false},
          {"127.0.0.5", 0, false},
          {"127.0.0.5", 1, false},
          {"127.0.0.5", 1, false},
          {"127.0.0.5", 2, false},
          {"127.0.0.5", 2, false}},
         {"127.0.0.5", 3, true},
         false,
         true},
        {"while another address is served on that account",
         4,
         {{"127.0.0.8", 0, false},
          {"127.0.0.8", 0, false},
          {"127.0.0.8", 1, false},
          {"127.0.0.8", 1, false},
          {"127.0.0.8", 2, false},
          {"127.0.0.8", 2, false}},
         {"127.0.0.9", 3, true},
         true,
         false},
        {"the owner's own mistakes below the limit cost nothing",
         1,
         {{"127.0.0.6", 0, false}, {"127.0.0.6", 0, false}},
         {"127.0.0.6", 0, true},
         true,
         false},
        {"after the owner's success the attacker starts again from nothing on the account",
         1,
         {{"127.0.0.10", 0, false},
          {"127.0.0.10", 0, false},
          {"127.0.0.11", 0, true},
          {"127.0.0.10", 0, false}},
         {"127.0.0.10", 0, false},
         false,
         false},
    };
    // Gathered over all rows and checked against the log at the end, so a value from one row is
    // also looked for in lines written during another.
    std::vector<std::string> pins_tried, addresses;
    std::vector<std::uint64_t> ids;
    int row = 0;
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.label);
        std::vector<Owner> owners;
        for (int i = 0; i < attack.accounts; ++i) {
            // PINs lie 10 apart within a row and 1000 apart between rows, so a wrong PIN, which is
            // one higher, is nobody's right one. Row 2, account 3 has 202030, and its wrong PIN is
            // 202031.
            owners.push_back(make_account(srv.server().storage(),
                                          "p" + std::to_string(row) + "_" + std::to_string(i),
                                          200000 + 1000 * row + 10 * i, cfg.pin_iterations));
            ids.push_back(owners.back().id);
        }
        const auto run = [&](const Try& t) {
            const auto& o = owners[static_cast<std::size_t>(t.account)];
            const auto pin = t.right_pin ? o.pin : o.wrong();
            pins_tried.push_back(std::to_string(pin));
            addresses.emplace_back(t.from);
            return try_pin(srv.port(), t.from, o.id, pin);
        };
        for (const auto& t : attack.wrong) {
            const auto o = run(t);
            // Expects success just where the row holds the right PIN, as the owner's sign-in in
            // the last row does.
            EXPECT_EQ(o.signed_in, t.right_pin) << "before the probe, from " << t.from;
        }
        const auto o = run(attack.probe);
        EXPECT_EQ(o.signed_in, attack.signed_in);
        EXPECT_EQ(o.told_to_wait, attack.told_to_wait);
        ++row;
    }

    // What the log keeps: addresses or accounts, never one beside the other, never a PIN.
    const auto lines = log.lines();
    // Keeps the checks below from passing on nothing: with no line about a refused PIN, the loop
    // would find no fault in an empty log.
    bool any_refusal = false;
    for (const auto& line : lines) {
        if (line.find("PIN") == std::string::npos) continue;
        any_refusal = any_refusal || line.find("refused") != std::string::npos;
        for (const auto& pin : pins_tried) EXPECT_FALSE(has_word(line, pin)) << line;
        // Either one alone may stand in a line. Both together would tie an address to an account.
        bool names_address = false, names_account = false;
        for (const auto& a : addresses) names_address = names_address || has_word(line, a);
        for (const auto id : ids)
            names_account = names_account || has_word(line, std::to_string(id));
        EXPECT_FALSE(names_address && names_account) << line;
    }
    EXPECT_TRUE(any_refusal) << "the failed sign-ins are in the log";
}

// All eight guesses come from one address on one account. The limit must hold although no guess
// has been found wrong yet when the others arrive, so attempts in flight have to count.
TEST(Attacks, EightSimultaneousGuessesFromOneAddressPassNoMoreThanTheLimit) {
    constexpr int kPeers = 8;
    auto cfg = test::test_config();
    // One server thread for each peer, so that eight guesses can be worked on at once.
    cfg.threads = kPeers;
    cfg.limits.pin_failures_per_account = 3;
    cfg.limits.pin_retry_delay = std::chrono::minutes(10);
    ServerUnderTest srv(cfg);
    // A costly digest keeps every guess in flight while the others arrive.
    const auto owner = make_account(srv.server().storage(), "Target", 424242, 20000);
    std::vector<std::unique_ptr<RawPeer>> peers;
    // Everything up to the PIN is done here, one peer after the other, so the threads race with
    // the PIN message alone.
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawPeer>(srv.port(), "127.0.0.20"));
        peers.back()->open_session();
        peers.back()->send(1, 33, {net::param_text("ENGLISH")});
        peers.back()->send(1, 31, {net::param_u64(15)});
    }
    std::latch start(kPeers);
    std::atomic<int> told_to_wait{0}, signed_in{0};
    std::vector<std::thread> threads;
    for (auto& peer : peers) {
        threads.emplace_back([&, p = peer.get()] {
            start.arrive_and_wait();
            p->send(1, 37, {net::param_u64(owner.id), net::param_i32(owner.wrong())});
            if (p->expect(1, 13).byte(1) == 1) ++signed_in;
            for (const auto& m : p->seen) {
                if (m.is(1, 47) && m.text(1).find("try again") != std::string::npos) ++told_to_wait;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(signed_in.load(), 0);
    // Three of the eight guesses get a plain refusal and the other five the notice. Notices are
    // counted, not peers, so a second notice to the same peer would show up too.
    EXPECT_EQ(told_to_wait.load(), kPeers - 3) << "only three guesses reached the digest";
    // The account is slowed by now, but this address has not failed on it and is served.
    EXPECT_TRUE(try_pin(srv.port(), "127.0.0.21", owner.id, owner.pin).signed_in)
        << "the owner, from elsewhere, still signs in";
}

// ---- stronger digests at sign-in

TEST(Attacks, AWeakStoredDigestIsMadeStrongerAtTheNextRightPin) {
    // The setting is 64 iterations, and accounts are stored with fewer or more. A stored record
    // can be digested again only while the server has the right PIN at hand, which is at a
    // successful sign-in.
    auto cfg = test::test_config();
    cfg.pin_iterations = 64;
    ServerUnderTest srv(cfg);
    auto& storage = srv.server().storage();
    const struct {
        const char* label;
        std::int32_t stored_iterations;
        bool right_pin;
        std::int32_t iterations_after;
    } cases[] = {
        {"weaker digest, right PIN: digested again", 10, true, 64},
        {"weaker digest, wrong PIN: left alone", 10, false, 10},
        {"stronger digest than the setting: left alone", 100, true, 100},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto owner =
            make_account(storage, "r" + std::to_string(n), 300000 + n, c.stored_iterations);
        const auto before = *storage.pin_record(owner.id);
        // The counter moves on here, after the name and the PIN have used it: the first row is r0
        // with 300000 from 127.0.0.30. With an address for each row, the wrong PIN of one does not
        // count against the next.
        const auto from = "127.0.0." + std::to_string(30 + n++);
        EXPECT_EQ(
            try_pin(srv.port(), from, owner.id, c.right_pin ? owner.pin : owner.wrong()).signed_in,
            c.right_pin);
        // Read as soon as the answer has come, so the test relies on the new record being stored
        // by then.
        const auto after = *storage.pin_record(owner.id);
        EXPECT_EQ(after.iterations, c.iterations_after);
        EXPECT_TRUE(pin_matches(after, owner.pin));
        // A new salt goes with a new digest and with nothing else: from 10 to 64 it must change,
        // while 10 to 10 and 100 to 100 must leave it.
        EXPECT_EQ(after.salt != before.salt, c.iterations_after != c.stored_iterations);
        EXPECT_TRUE(try_pin(srv.port(), from, owner.id, owner.pin).signed_in) << "and again";
    }
}

// ---- file modes

mode_t mode_of(const std::string& path) {
    // A missing file gives 07777, which no masked mode can equal, so a comparison with a real mode
    // fails instead of passing by chance.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 07777;  // no such file
    return st.st_mode & 0777;
}

// Sets the umask for a scope and puts the old one back. The umask belongs to the whole process, so
// files made by other threads meanwhile are affected too.
class Umask {
  public:
    explicit Umask(mode_t m) : old_(::umask(m)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST(FileModes, ANewDatabaseAndItsLogFilesAreOwnerOnlyWhateverTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{0}}) {
        // The label shows the mask in decimal: 022 appears as 18.
        SCOPED_TRACE("umask " + std::to_string(mask));
        pig::test::TempDir dir("pig-guard");
        const auto db = (dir.path() / "pig.db").string();
        // Set after the directory is made and before the storage opens, so it bears on the
        // database files alone. With a mask of 0 nothing is taken away, and 0600 must come from
        // the storage itself.
        Umask um(mask);
        Storage storage(db);
        storage.create_account("", "", make_pin_record(1, 1), 1, 1, 0);  // the WAL is written
        // Looked at while the storage is open, because SQLite removes the -wal and -shm files when
        // the last connection closes.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(mode_of(db + suffix), 0600u) << db + suffix;
        }
    }
}

TEST(FileModes, AnExistingDatabaseThatOthersMayReadIsWarnedAbout) {
    const struct {
        mode_t mode;
        bool warned;
    } cases[] = {{0644, true}, {0640, true}, {0604, true}, {0600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        pig::test::TempDir dir("pig-guard");
        const auto db = (dir.path() / "old.db").string();
        { Storage first(db); }
        // The database was created and closed just above. The mode is set by chmod, which the
        // umask does not touch, so the second opening meets exactly this mode.
        ASSERT_EQ(::chmod(db.c_str(), c.mode), 0);
        // Starts after the first opening, so a warning found below can come from the second one
        // alone.
        LogRecorder log;
        Storage storage(db);
        bool warned = false;
        for (const auto& line : log.lines()) {
            warned = warned || (line.find(db) != std::string::npos &&
                                line.find("other users") != std::string::npos);
        }
        EXPECT_EQ(warned, c.warned);
        EXPECT_EQ(mode_of(db), c.mode) << "the owner's choice is not changed";
    }
}

TEST(FileModes, AConfigurationWithTheTokenKeyThatOthersMayReadStopsTheServer) {
    // With a key in the file, any right for group or others is enough to refuse, even writing
    // without reading (0602). The owner's own bits do not matter. Without a key the same 0644 is
    // accepted.
    const struct {
        const char* label;
        const char* json;
        mode_t mode;
        bool starts;
    } cases[] = {
        {"key, world-readable", R"({"jwt": {"hs256_key": "secret"}})", 0644, false},
        {"key, group-readable", R"({"jwt": {"hs256_key": "secret"}})", 0640, false},
        {"key, others may write", R"({"jwt": {"hs256_key": "secret"}})", 0602, false},
        {"key, owner only", R"({"jwt": {"hs256_key": "secret"}})", 0600, true},
        {"key, owner read only", R"({"jwt": {"hs256_key": "secret"}})", 0400, true},
        {"no key, world-readable", R"({"limits": {"pin_retry_delay_seconds": 2.5}})", 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pig::test::TempDir dir("pig-guard");
        const auto file = (dir.path() / "server.json").string();
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is parsed. The mode is set afterwards, since 0400 would stand in the way of writing.
        std::ofstream(file) << c.json;
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        // Seven entries, matching the count passed below. The command line is just parsed here,
        // and no server starts.
        const char* argv[] = {"pig-server", "--port",   "0",         "--db",
                              "x.db",       "--config", file.c_str()};
        std::ostringstream out, err;
        const auto r = parse_command_line(7, argv, out, err);
        EXPECT_EQ(r.config.has_value(), c.starts) << err.str();
        if (c.starts) {
            EXPECT_EQ(r.exit_status, 0);
            continue;
        }
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(err.str().find("jwt.hs256_key"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("chmod 600"), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("secret"), std::string::npos) << "the key itself is not shown";
    }
    // Fractions of a second must survive the change to milliseconds: 2.5 becomes 2500, not 2000.
    EXPECT_EQ(parse_config(R"({"limits": {"pin_retry_delay_seconds": 2.5}})", ServerConfig{})
                  .limits.pin_retry_delay,
              Millis(2500));
}

TEST(FileModes, AConfigurationWithTheBusPasswordThatOthersMayReadStopsTheServer) {
    const struct {
        const char* label;
        const char* url;
        mode_t mode;
        bool starts;
    } cases[] = {
        {"password, world-readable", "nats://pig:hunter2@127.0.0.1:4222", 0644, false},
        {"user alone, group-readable", "nats://token-hunter2@127.0.0.1:4222", 0640, false},
        {"password, owner only", "nats://pig:hunter2@127.0.0.1:4222", 0600, true},
        {"no credentials, world-readable", "nats://127.0.0.1:4222", 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pig::test::TempDir dir("pig-guard");
        const auto file = (dir.path() / "server.json").string();
        std::ofstream(file) << R"({"bus": {"url": ")" << c.url << R"(", "node": "a"}})";
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const char* argv[] = {
            "pig-server", "--port",    "0", "--db", "postgresql://pig@127.0.0.1/pig",
            "--config",   file.c_str()};
        std::ostringstream out, err;
        const auto r = parse_command_line(7, argv, out, err);
        EXPECT_EQ(r.config.has_value(), c.starts) << err.str();
        if (c.starts) continue;
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(err.str().find("bus.url"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("chmod 600"), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("hunter2"), std::string::npos) << "the password is not shown";
    }
}

}  // namespace
}  // namespace pig::server
