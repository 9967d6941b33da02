/*
 * Checks the ways two players find each other: a waiting room, a shared code and a friend's
 * invitation. Each test drives its own Lobby with plain numbers as sessions or accounts, with no
 * server or sockets. The steps within a test build on the state left by the ones before, so their
 * order matters.
 */
#include "server/lobby.hpp"

#include <gtest/gtest.h>

namespace pig::server {
namespace {

TEST(Lobby, ScattoPairsTheFirstWaitingPlayerWithTheNext) {
    Lobby l;
    EXPECT_FALSE(l.enter_scatto(1));
    EXPECT_FALSE(l.enter_scatto(1)) << "waiting twice does not pair a player with itself";
    EXPECT_EQ(l.scatto_count(), 1u);
    EXPECT_EQ(l.enter_scatto(2), 1u);
    EXPECT_EQ(l.scatto_count(), 0u);
    EXPECT_FALSE(l.enter_scatto(3));
    EXPECT_TRUE(l.leave_scatto(3));
    EXPECT_FALSE(l.leave_scatto(3));
    EXPECT_FALSE(l.enter_scatto(4));
    l.forget(4);
    EXPECT_FALSE(l.in_scatto(4));
    // Would be paired with 4 if forget had left 4 waiting.
    EXPECT_FALSE(l.enter_scatto(5));
}

TEST(Lobby, CodesPairTheCreatorWithOneOtherPlayer) {
    Lobby l;
    SessionKey creator = 0;
    EXPECT_EQ(l.join_code(2, "abc", &creator), Lobby::Join::not_found);
    EXPECT_EQ(l.create_code(1, "abc", "ABC"), Lobby::Create::created);
    // Repeating one's own code succeeds; only another session, 3 below, gets in_use.
    EXPECT_EQ(l.create_code(1, "abc", "ABC"), Lobby::Create::created);
    EXPECT_EQ(l.create_code(3, "abc", "abc"), Lobby::Create::in_use);
    EXPECT_EQ(l.join_code(1, "abc", &creator), Lobby::Join::own);
    EXPECT_EQ(l.join_code(2, "abc", &creator), Lobby::Join::joined);
    EXPECT_EQ(creator, 1u);
    EXPECT_EQ(l.join_code(3, "abc", &creator), Lobby::Join::not_found) << "used up";
    EXPECT_FALSE(l.has_code(1));

    EXPECT_EQ(l.create_code(1, "x", "x"), Lobby::Create::created);
    EXPECT_EQ(l.create_code(1, "y", "y"), Lobby::Create::created) << "a new code replaces";
    EXPECT_EQ(l.join_code(2, "x", &creator), Lobby::Join::not_found);
    EXPECT_TRUE(l.cancel_code(1));
    EXPECT_EQ(l.join_code(2, "y", &creator), Lobby::Join::not_found);
}

TEST(Lobby, FriendInvitationsAnswerOnceWithMatchingAccountsBeforeExpiry) {
    using namespace std::chrono_literals;
    Lobby l;
    // Time is passed in, so expiry is tested without sleeping.
    const auto t0 = Lobby::Clock::time_point{} + 10h;
    const auto tok = l.invite({10, 20, "0", t0 + 60s});
    const auto tok2 = l.invite({10, 30, "0", t0 + 60s});
    EXPECT_NE(tok, tok2);
    EXPECT_FALSE(l.answer(tok, 10, 30, t0)) << "someone else's invitation";
    EXPECT_FALSE(l.answer("nope", 10, 20, t0));
    const auto inv = l.answer(tok, 10, 20, t0);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->dato, "0");
    EXPECT_FALSE(l.answer(tok, 10, 20, t0)) << "answered once";
    EXPECT_FALSE(l.answer(tok2, 10, 30, t0 + 61s)) << "expired";
    // Expiry at exactly t0 already counts as expired. The final 0 also shows that the late answer
    // removed tok2, which expire(t0) alone would have kept until t0 + 60s.
    l.invite({1, 2, "", t0});
    l.expire(t0);
    EXPECT_EQ(l.invitation_count(), 0u);
}

}  // namespace
}  // namespace pig::server
