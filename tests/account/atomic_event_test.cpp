// The class-wide events: a do-nothing handler from the start, raises over the list as it was,
// and no subscription lost when several threads subscribe at once.
#include "account/atomic_event.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Evento = pig::account::AtomicEvent<std::uint64_t>;

TEST(AtomicEvent, ARaiseCallsTheListAsItWasWhenItBegan) {
    Evento e;
    EXPECT_EQ(e.size(), 1u) << "one do-nothing handler";
    e.raise(1);

    std::vector<std::string> chiamate;
    // Declared ahead of the first handler, which captures it by reference; the real token is
    // filled in below, before the raise that uses it.
    Evento::Token secondo = 0;
    Evento::Token primo = e.subscribe([&](std::uint64_t v) {
        chiamate.push_back("primo " + std::to_string(v));
        // Both changes fall in the middle of raise 7: the removed handler still runs for 7, and
        // the added one is first called by raise 8.
        e.unsubscribe(secondo);
        e.subscribe([&](std::uint64_t w) { chiamate.push_back("nuovo " + std::to_string(w)); });
    });
    secondo =
        e.subscribe([&](std::uint64_t v) { chiamate.push_back("secondo " + std::to_string(v)); });

    e.raise(7);
    EXPECT_EQ(chiamate, (std::vector<std::string>{"primo 7", "secondo 7"}));

    chiamate.clear();
    // Removed before raise 8, or it would run again and subscribe a second "nuovo" handler.
    e.unsubscribe(primo);
    e.raise(8);
    EXPECT_EQ(chiamate, (std::vector<std::string>{"nuovo 8"}));

    e.reset();
    chiamate.clear();
    e.raise(9);
    EXPECT_TRUE(chiamate.empty());
    EXPECT_EQ(e.size(), 1u);
}

TEST(AtomicEvent, SubscriptionsFromSeveralThreadsAreAllKept) {
    Evento e;
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::atomic<int> chiamate{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            std::vector<Evento::Token> miei;
            // Each thread adds 300 handlers and then removes its own first 150, using tokens no
            // other thread touches.
            for (int i = 0; i < kEach; ++i)
                miei.push_back(e.subscribe([&](std::uint64_t) { ++chiamate; }));
            // Half go again, racing with the others' subscriptions.
            for (int i = 0; i < kEach / 2; ++i) e.unsubscribe(miei[static_cast<std::size_t>(i)]);
        });
    for (auto& t : threads) t.join();

    // 4 threads keep 150 handlers each, so the size is 600 plus the do-nothing one, 601, while the
    // raise counts 600 calls.
    EXPECT_EQ(e.size(), 1u + kThreads * kEach / 2);
    e.raise(0);
    EXPECT_EQ(chiamate.load(), kThreads * kEach / 2);
}

}  // namespace
