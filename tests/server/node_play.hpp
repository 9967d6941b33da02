// What the tests of matches over several nodes share: dice forced per hub, a scripted match and
// the match as a player saw it.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "harness.hpp"
#include "server/hub.hpp"
#include "server/match.hpp"

namespace pig::server::test {

// Forced dice for the matches a hub starts (2 once the script is spent); seat 0 moves first.
class Dice {
  public:
    void install(Hub& hub) {
        hub.set_match_hook([this](Match& m) {
            m.engine().set_draw_override(
                {[this] { return next(); }, [](std::uint8_t) { return std::uint8_t{0}; }});
        });
    }
    void push(std::uint8_t value, int times = 1) {
        const std::lock_guard l(mutex_);
        queue_.insert(queue_.end(), static_cast<std::size_t>(times), value);
    }
    // The next match's dice: `first`, then sixteen 6s.
    void script(std::initializer_list<std::uint8_t> first) {
        const std::lock_guard l(mutex_);
        queue_.assign(first);
        queue_.insert(queue_.end(), 16, 6);
    }
    // Seat 0 rolls a 6 and holds; seat 1 rolls a 1; seat 0 rolls sixteen 6s and holds: 102.
    void script() { script({6, 1}); }

  private:
    std::uint8_t next() {
        const std::lock_guard l(mutex_);
        if (queue_.empty()) return 2;
        const auto v = queue_.front();
        queue_.pop_front();
        return v;
    }
    std::mutex mutex_;
    std::deque<std::uint8_t> queue_;
};

// Dice::script() played from the first turn on (both seats have had 2,4).
inline void play_scripted_match(RawPeer& seat0, RawPeer& seat1) {
    seat0.send(2, 2);
    seat0.expect(2, 6);
    seat0.send(2, 1);
    seat0.expect(2, 9);
    seat1.expect(2, 9);
    seat1.send(2, 2);
    seat0.expect_if([](const Msg& m) { return m.is(2, 10) && m.byte(1) == 2; }, "Perde");
    for (int i = 0; i < 16; ++i) {
        seat0.send(2, 2);
        seat0.expect(2, 6);
    }
    seat0.send(2, 1);
    EXPECT_EQ(seat0.expect(2, 14).byte(1), 1) << "vinto";
    EXPECT_EQ(seat1.expect(2, 14).byte(1), 2) << "perso";
}

// The match as a player saw it: from its start (1,43) to its outcome (2,14), with every
// parameter; texts and counts left out. With `faces` false, the faces shown while the die rolls
// (2,8) are left without their value: the engine draws them from a generator of its own.
inline std::vector<std::string> match_messages(const std::vector<Msg>& seen, bool faces = false) {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& m : seen) {
        if (m.is(1, 43)) in = true;
        if (in && (m.group == 2 || m.is(1, 43))) {
            out.push_back(!faces && m.is(2, 8) ? "2,8" : describe(m));
        }
        if (in && m.is(2, 14)) break;
    }
    return out;
}

}  // namespace pig::server::test
