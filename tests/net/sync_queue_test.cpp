// CodaSincronizzata and SettaSincronizzata: their operations, and order under two writers.
#include <gtest/gtest.h>

#include <thread>

#include "net/synchronized.hpp"

namespace TieniConnessione {
namespace {

TEST(CodaSincronizzata, EmptyQueueOperations) {
    CodaSincronizzata<std::string> q;
    std::string out = "stale";
    // A failed leggi still writes its argument: the stale text is replaced by an empty string, so
    // a caller cannot mistake an old value for a new one.
    EXPECT_FALSE(q.leggi(out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(q.GetPrimoElemento().has_value());
    EXPECT_FALSE(q.EliminaPrimoElemento());
}

TEST(CodaSincronizzata, FirstInFirstOut) {
    CodaSincronizzata<std::string> q;
    q.accoda("a");
    q.accoda("b");
    q.accodaLista({"c", "d"});
    // GetPrimoElemento only looks: "a" is still there for the first leggi of the loop.
    EXPECT_EQ(q.GetPrimoElemento().value(), "a");
    std::string out;
    for (const char* want : {"a", "b", "c"}) {
        ASSERT_TRUE(q.leggi(out));
        EXPECT_EQ(out, want);
    }
    EXPECT_TRUE(q.EliminaPrimoElemento());
    EXPECT_FALSE(q.leggi(out));
}

TEST(CodaSincronizzata, ToListAndCopiesAreIndependent) {
    CodaSincronizzata<int> q;
    q.accoda(1);
    q.accoda(2);
    auto list = q.ToList();
    CodaSincronizzata<int> copy(q);
    // Clearing the source after both were taken shows that neither the vector nor the copy shares
    // its elements.
    q.clear();
    EXPECT_EQ(list, (std::vector<int>{1, 2}));
    EXPECT_EQ(copy.ToList(), (std::vector<int>{1, 2}));
    EXPECT_EQ(q.size(), 0u);
}

TEST(CodaSincronizzata, TwoWritersKeepEachOnesOrder) {
    CodaSincronizzata<int> q;
    constexpr int kEach = 5000;
    auto writer = [&](int base) {
        for (int i = 0; i < kEach; ++i) q.accoda(base + i);
    };
    // One writer adds 0 to 4999, the other 100000 to 104999, so a value alone tells who wrote it.
    std::thread a(writer, 0), b(writer, 100000);
    a.join();
    b.join();
    int last_a = -1, last_b = -1, count = 0, v = 0;
    while (q.leggi(v)) {
        ++count;
        // The writers may interleave freely; each one's values must rise strictly, from -1 so that
        // 0 passes.
        int& last = v >= 100000 ? last_b : last_a;
        EXPECT_GT(v, last);
        last = v;
    }
    EXPECT_EQ(count, 2 * kEach);
}

TEST(SettaSincronizzata, SetGetAndCopy) {
    SettaSincronizzata<std::string> c;
    EXPECT_EQ(c.Get(), "");
    c.Set("x");
    SettaSincronizzata<std::string> copy(c);
    c.Set("y");
    EXPECT_EQ(c.Get(), "y");
    EXPECT_EQ(copy.Get(), "x");
}

}  // namespace
}  // namespace TieniConnessione
