#include "server/account_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pig::server {
namespace {

using K = AccountNews::Kind;

TEST(AccountNews, EveryKindComesBackAsItWasSent) {
    std::vector<AccountNews> all;
    all.push_back({K::claim, "a", 7, 1700000000123, false, {}});
    all.push_back({K::online, "b-2", 18446744073709551615ull, 5, true, {}});
    all.push_back({K::offline, "c_3", 9, 0, false, {}});
    all.push_back({K::free, "a", 9, 0, false, {}});
    all.push_back({K::busy, "a", 9, 0, false, {}});
    all.push_back({K::snapshot, "a", 0, 0, false, {{1, 10, false}, {2, 20, true}}});
    all.push_back({K::snapshot, "a", 0, 0, false, {}});
    all.push_back({K::snapshot, "a", 0, 0, false, {{3, 30, false}}, 2, false});
    for (const auto& n : all) {
        const auto back = decode_account_news(encode_account_news(n));
        ASSERT_TRUE(back) << encode_account_news(n);
        EXPECT_EQ(*back, n) << encode_account_news(n);
    }
}

TEST(AccountNews, WhatDoesNotParseOrLacksAFieldIsNothing) {
    for (const char* bad : {
             "", "not json", "[]",
             R"({"k":"claim","n":"a","a":7})",             // no stamp
             R"({"k":"claim","n":"a","t":1})",             // no account
             R"({"k":"on","n":"a","a":7,"t":1})",          // no busy
             R"({"k":"off","n":"a","a":-7})",              // negative account
             R"({"k":"off","n":"a b","a":7})",             // not a node name
             R"({"k":"off","a":7})",                       // no node
             R"({"k":"hello","n":"a","a":7})",             // unknown kind
             R"({"k":"snap","n":"a"})",                    // no entries
             R"({"k":"snap","n":"a","e":[[1,2]]})",        // short entry
             R"({"k":"snap","n":"a","e":[[1,2,"yes"]]})",  // busy not a bool
             R"({"k":"free","n":"a","a":"7"})",            // account as text
             R"({"k":"snap","n":"a","e":[],"p":-1})",      // negative part
             R"({"k":"snap","n":"a","e":[],"z":1})",       // last not a bool
         }) {
        EXPECT_FALSE(decode_account_news(bad)) << bad;
    }
}

TEST(AccountDirectory, TheLaterClaimWinsAndEqualTimesGoToTheGreaterNode) {
    EXPECT_TRUE(claim_before(1, "b", 2, "a"));
    EXPECT_FALSE(claim_before(2, "a", 1, "b"));
    EXPECT_TRUE(claim_before(5, "a", 5, "b"));
    EXPECT_FALSE(claim_before(5, "b", 5, "a"));
    EXPECT_FALSE(claim_before(5, "a", 5, "a"));

    AccountDirectory d;
    const auto first = d.claim(1);
    const auto second = d.claim(2);
    EXPECT_LT(first, second) << "two claims on one node never share a stamp";
    EXPECT_EQ(d.claim_of(1), first);
    d.release(1);
    EXPECT_FALSE(d.claim_of(1));
}

TEST(AccountDirectory, AnOlderClaimOrAnotherNodesGoodbyeDoesNotTakeTheAccountAway) {
    AccountDirectory d;
    EXPECT_TRUE(d.set_remote(7, {"b", 100, false}));
    EXPECT_FALSE(d.set_remote(7, {"c", 99, true})) << "c's claim is older than b's";
    ASSERT_TRUE(d.remote(7));
    EXPECT_EQ(d.remote(7)->node, "b");
    EXPECT_FALSE(d.remote(7)->busy);

    EXPECT_FALSE(d.drop_remote(7, "c")) << "c does not hold it";
    EXPECT_TRUE(d.remote(7));

    EXPECT_FALSE(d.set_remote(7, {"c", 101, false})) << "moved to c, still online and free";
    EXPECT_EQ(d.remote(7)->node, "c");
    EXPECT_TRUE(d.set_remote(7, {"c", 101, true})) << "now busy";
    EXPECT_TRUE(d.set_remote(8, {"c", 5, false}));
    EXPECT_TRUE(d.set_remote(9, {"b", 5, false}));
    auto of_c = d.accounts_of("c");
    std::sort(of_c.begin(), of_c.end());
    EXPECT_EQ(of_c, (std::vector<std::uint64_t>{7, 8}));
    EXPECT_TRUE(d.drop_remote(7, "c"));
    EXPECT_FALSE(d.remote(7));
}

TEST(AccountDirectory, NothingIsSaidWithoutABusAndTheSpeakerIsThisNode) {
    AccountDirectory d;
    d.say({K::offline, "x", 1, 0, false, {}});  // no bus: nowhere to go, and no crash
    std::vector<AccountNews> said;
    d.set_out("a", [&](const AccountNews& n) { said.push_back(n); });
    d.say({K::offline, "x", 1, 0, false, {}});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].node, "a");

    d.set_local(1, false);
    d.set_local(2, true);
    d.set_local(1, std::nullopt);
    const auto c = d.claim(2);
    const auto snap = d.local_snapshot();
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0], (AccountNews::Entry{2, c, true}));
}

TEST(AccountDirectory, ASnapshotGoesInPartsOfAtMostTheLimitAndOnlyTheLastSaysSo) {
    for (const std::size_t online : {std::size_t{0}, std::size_t{1}, kSnapshotPart,
                                     kSnapshotPart + 1, 2 * kSnapshotPart + 5}) {
        SCOPED_TRACE(online);
        AccountDirectory d;
        d.set_out("a", [](const AccountNews&) {});
        for (std::uint64_t account = 1; account <= online; ++account) d.set_local(account, false);
        const auto parts = d.snapshot_news();
        ASSERT_FALSE(parts.empty()) << "an empty snapshot still replaces what others knew";
        std::vector<std::uint64_t> listed;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].kind, K::snapshot);
            EXPECT_EQ(parts[i].part, i);
            EXPECT_EQ(parts[i].last, i + 1 == parts.size());
            EXPECT_LE(parts[i].entries.size(), kSnapshotPart);
            for (const auto& e : parts[i].entries) listed.push_back(e.account);
            // Each part within NATS's default limit of 1 MB.
            EXPECT_LT(encode_account_news(parts[i]).size(), 1000000u);
        }
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed.size(), online);
        for (std::size_t i = 0; i < online; ++i) EXPECT_EQ(listed[i], i + 1);
    }
}

}  // namespace
}  // namespace pig::server
