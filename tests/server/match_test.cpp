/*
 * Runs a Match without a network and checks which messages each seat gets, and in what order. The
 * match hands its messages to a callback that appends them to one list for both seats, while the
 * dice and the starting seat come from the test. A test calls make, then start, then plays; it
 * notes the list's size before a step and compares only what was added after it. Messages are
 * compared by their "group,code" text, and parameters are looked up in the latest message of a
 * kind.
 */
#include "server/match.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "net/params.hpp"
#include "net/text.hpp"

namespace pig::server {
namespace {

struct Sent {
    std::size_t seat;
    OutMessage m;
};

std::string code(const OutMessage& m) {
    return std::to_string(m.group) + "," + std::to_string(m.code);
}

// A two-seat match with forced dice; every message each seat would get, in order.
class MatchTest : public ::testing::Test {
  protected:
    // The draws are replaced before start() is called, so that the opening seat is already the
    // forced one. `first` is captured by value because the parameter is gone by the time the match
    // draws.
    void make(std::vector<std::uint8_t> dice, std::uint8_t first = 0) {
        dice_.assign(dice.begin(), dice.end());
        match_ = std::make_unique<Match>(std::vector<std::string>{"Anna", "Bruno"},
                                         [this](std::size_t seat, OutMessage m) {
                                             sent_.push_back({seat, std::move(m)});
                                         });
        match_->engine().set_draw_override({[this] {
                                                // One number is used per roll, and front() on an
                                                // empty deque is undefined, so a test must supply as
                                                // many dice as it makes valid rolls.
                                                const auto d = dice_.front();
                                                dice_.pop_front();
                                                return d;
                                            },
                                            [first](std::uint8_t) { return first; }});
    }
    std::vector<std::string> codes_for(std::size_t seat, std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < sent_.size(); ++i) {
            if (sent_[i].seat == seat) out.push_back(code(sent_[i].m));
        }
        return out;
    }
    // Searches from the newest message back and throws when there is none, which fails the test.
    // The reference points into sent_, so use it before another step adds messages.
    const OutMessage& last_for(std::size_t seat, const std::string& c) const {
        for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
            if (it->seat == seat && code(it->m) == c) return it->m;
        }
        throw std::runtime_error("no " + c);
    }

    std::deque<std::uint8_t> dice_;
    std::vector<Sent> sent_;
    std::unique_ptr<Match> match_;
};

TEST_F(MatchTest, StartGivesEachSeatAdmissionTableOwnSeatAndFirstTurn) {
    make({}, 1);
    match_->start();
    const std::vector<std::string> expected = {"1,43", "2,15", "2,13", "2,13",
                                               "2,12", "2,7",  "2,4"};
    EXPECT_EQ(codes_for(0), expected);
    EXPECT_EQ(codes_for(1), expected);
    EXPECT_EQ(last_for(1, "2,12").params[0], net::Bytes{1});
    EXPECT_EQ(last_for(0, "2,12").params[0], net::Bytes{0});
    // Contestants in seat order, with names.
    std::vector<std::string> names;
    for (const auto& s : sent_) {
        if (s.seat == 0 && code(s.m) == "2,13") {
            // The names gathered so far give the expected seat: 0 for Anna, then 1 for Bruno.
            EXPECT_EQ(s.m.params[0], net::Bytes{static_cast<std::uint8_t>(names.size())});
            names.push_back(net::ConvertitoreStringa::ToString(s.m.params[1]));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Bruno"}));
    EXPECT_EQ(last_for(0, "2,4").params[0], (net::Bytes{1, 1}));  // seat 1 starts its turn
    EXPECT_EQ(match_->on_move(), 1u);
}

TEST_F(MatchTest, RollAndHoldBecomeTheEventsInTheEnginesOrder) {
    make({4, 1});
    match_->start();
    const auto mark = sent_.size();
    match_->roll(1);  // not on move: nothing
    EXPECT_EQ(sent_.size(), mark);
    // The serial must change on a roll even when the same seat stays on move.
    const auto serial = match_->turn_serial();
    match_->roll(0);  // 4
    EXPECT_NE(match_->turn_serial(), serial);
    EXPECT_EQ(codes_for(1, mark),
              (std::vector<std::string>{"2,8", "2,8", "2,6", "2,7", "2,10", "2,4"}));
    EXPECT_EQ(last_for(1, "2,6").params[0], (net::Bytes{4, 0}));
    EXPECT_EQ(last_for(1, "2,7").params[0], (net::Bytes{4, 0}));
    EXPECT_EQ(last_for(1, "2,10").params[0], (net::Bytes{3, 0}));  // Tira
    EXPECT_EQ(last_for(1, "2,4").params[0], (net::Bytes{0, 0}));   // goes on
    // The two 2,8 messages ahead of the result must not show the 4 that was rolled. This scans the
    // whole list, so it has to run before the next roll adds its own 2,8 messages.
    for (const auto& s : sent_) {
        if (s.seat == 1 && code(s.m) == "2,8") {
            EXPECT_NE(s.m.params[0][0], 4);
        }
    }
    const auto mark2 = sent_.size();
    match_->hold(0);  // banks 4, takes the lead
    EXPECT_EQ(codes_for(0, mark2), (std::vector<std::string>{"2,10", "2,3", "2,9", "2,7", "2,4"}));
    EXPECT_EQ(last_for(0, "2,9").params[0], (net::Bytes{4, 0}));
    EXPECT_EQ(last_for(0, "2,4").params[0], (net::Bytes{1, 1}));
    const auto mark3 = sent_.size();
    match_->roll(1);  // 1: loses the turn
    // Compared with the roll of 4, losing the turn adds one more 2,7 after the 2,10.
    EXPECT_EQ(codes_for(0, mark3),
              (std::vector<std::string>{"2,8", "2,8", "2,6", "2,7", "2,10", "2,7", "2,4"}));
    EXPECT_EQ(last_for(0, "2,10").params[0], (net::Bytes{2, 1}));  // Perde
    EXPECT_FALSE(match_->over());
}

TEST_F(MatchTest, AWinEndsWithTheRankingAndEachSeatsOwnOutcome) {
    // 17 sixes make 102. The rolls alone do not finish the match: the closing messages come after
    // the mark, from the hold.
    std::vector<std::uint8_t> sixes(17, 6);
    make(sixes);
    match_->start();
    for (int i = 0; i < 17; ++i) match_->roll(0);
    const auto mark = sent_.size();
    match_->hold(0);  // 102
    EXPECT_TRUE(match_->over());
    EXPECT_FALSE(match_->on_move());
    EXPECT_EQ(codes_for(1, mark),
              (std::vector<std::string>{"2,10", "2,3", "2,9", "2,11", "2,11", "2,14"}));
    EXPECT_EQ(last_for(0, "2,14").params[0], net::Bytes{1});  // vinto
    EXPECT_EQ(last_for(1, "2,14").params[0], net::Bytes{2});  // perso
    std::vector<net::Bytes> lines;
    for (std::size_t i = mark; i < sent_.size(); ++i) {
        if (sent_[i].seat == 1 && code(sent_[i].m) == "2,11") lines.push_back(sent_[i].m.params[0]);
    }
    // One line per seat, winner first: seat 0 with 102 in place 1, seat 1 with 0 in place 2.
    EXPECT_EQ(lines, (std::vector<net::Bytes>{{0, 102, 0, 1}, {1, 0, 0, 2}}));
    const auto after = sent_.size();
    // The dice are used up by now, so these rolls must be turned away before anything is drawn.
    match_->roll(0);
    match_->roll(1);
    match_->abandon(1);
    EXPECT_EQ(sent_.size(), after) << "nothing after the end";
}

TEST_F(MatchTest, AbandonmentTellsTheOtherAndGivesItTheWin) {
    make({5});
    match_->start();
    match_->roll(0);
    const auto mark = sent_.size();
    match_->abandon(0);  // the player on move leaves
    EXPECT_TRUE(match_->over());
    EXPECT_TRUE(codes_for(0, mark).empty()) << "the one who left hears nothing more";
    // The ranking is still sent, after the notice that Anna left and before the outcome.
    EXPECT_EQ(codes_for(1, mark), (std::vector<std::string>{"2,5", "2,11", "2,11", "2,14"}));
    const auto& removed = last_for(1, "2,5");
    EXPECT_EQ(removed.params[0], (net::Bytes{1, 0}));
    EXPECT_EQ(net::ConvertitoreStringa::ToString(removed.params[1]), "Anna");
    EXPECT_EQ(last_for(1, "2,14").params[0], net::Bytes{4});  // vinto_per_Abbandono
    match_->roll(1);
    EXPECT_EQ(codes_for(1, mark).size(), 4u) << "the winner cannot go on rolling";
}

}  // namespace
}  // namespace pig::server
