/*
 * Checks the numbering of messages in both directions. Incoming numbers go through accept, which
 * appends acknowledgements to the caller's vector; outgoing frames are numbered and kept in the
 * resend list until acknowledged() covers them.
 */
#include "server/session.hpp"

#include <gtest/gtest.h>

namespace pig::server {
namespace {

TEST(Sequencing, ClientMessagesMustComeInOrderAndEveryFifthIsAcknowledged) {
    Sequencing s;
    std::vector<std::uint32_t> acks;
    EXPECT_TRUE(s.accept(0, acks));
    EXPECT_EQ(acks, std::vector<std::uint32_t>{0});
    acks.clear();
    EXPECT_FALSE(s.accept(2, acks)) << "a gap is dropped";
    EXPECT_FALSE(s.accept(0, acks)) << "a duplicate is dropped";
    // Starting at 1 shows that the refused 2 and 0 did not move the counter.
    for (std::uint32_t n = 1; n <= 10; ++n) EXPECT_TRUE(s.accept(n, acks));
    EXPECT_EQ(acks, (std::vector<std::uint32_t>{5, 10}));
    EXPECT_EQ(s.next_in(), 11u);
}

TEST(Sequencing, WrapAcknowledgesTheMaximumTwiceAndGoesOnAtOne) {
    Sequencing s;
    std::vector<std::uint32_t> acks;
    // Walk the counter to the top (the numbering type is the connection layer's).
    for (std::uint32_t n = 0; n < TieniConnessione::NumeroMessaggio::kMax; ++n) {
        ASSERT_TRUE(s.accept(n, acks));
    }
    acks.clear();
    // The top number is followed by 1, so 0 occurs once, at the very start.
    EXPECT_TRUE(s.accept(1'000'000, acks));
    EXPECT_EQ(acks, (std::vector<std::uint32_t>{1'000'000, 1'000'000}));
    EXPECT_TRUE(s.accept(1, acks));
}

TEST(Sequencing, OutgoingMessagesAreNumberedAndKeptUntilAcknowledged) {
    Sequencing s;
    for (int i = 0; i < 7; ++i) {
        const auto frame = s.number(msg::connected_count(i));
        // The frame is whole: length, payload (kind 0, number), end marker.
        ASSERT_GE(frame.size(), 10u);
        EXPECT_EQ(frame[4], 0);
        EXPECT_EQ(net::get_le<std::uint32_t>(frame.data() + 5), static_cast<std::uint32_t>(i));
        EXPECT_EQ(frame.back(), net::kEndMarker);
    }
    EXPECT_EQ(s.resend_list().size(), 7u);
    s.acknowledged(42);
    EXPECT_EQ(s.resend_list().size(), 7u) << "an unknown number changes nothing";
    // An acknowledgement is cumulative: 5 releases 0 to 5 and leaves 6.
    s.acknowledged(5);
    ASSERT_EQ(s.resend_list().size(), 1u);
    EXPECT_EQ(s.resend_list()[0].number, 6u);
    s.acknowledged(5);
    EXPECT_EQ(s.resend_list().size(), 1u);
}

}  // namespace
}  // namespace pig::server
