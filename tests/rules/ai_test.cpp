// Decisions of the computer players, as tables of chosen field values, and what they keep from
// the match's events.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ai/ai_pig.hpp"
#include "ai/ai_pig_new.hpp"
#include "recorder.hpp"
#include "rules/partita_pig.hpp"
#include "test_seed.hpp"

namespace pig::test {
namespace {

using Pig::Azione;

// Stands in for the seat's match handle and notes each command as a letter, in call order. It
// sends no events back, so a roll noted here leads to no further decision and one turn event
// yields at most one letter.
struct CommandLog : Pig::IGiocatorePigCmd {
    std::string log;
    void roll() override { log += 'r'; }
    void hold() override { log += 'h'; }
};

// The rows sit on both sides of each limit. On the third roll 12 in hand rolls on and 13 holds;
// after four rolls even 8 is held. The banked total counts too: 89 + 10 = 99 rolls, 90 + 10 = 100
// holds.
TEST(AiPig, DecisionAfterARollOf2To6) {
    const struct {
        int tiri, mano, totale;
        char expected;
    } rows[] = {
        {1, 2, 0, 'r'},   {3, 12, 0, 'r'},  {3, 13, 0, 'h'}, {4, 8, 0, 'h'},
        {2, 10, 89, 'r'}, {2, 10, 90, 'h'}, {2, 6, 95, 'h'}, {3, 12, 87, 'r'},
    };
    for (const auto& r : rows) {
        CommandLog cmd;
        Pig::AiPig ai("ai");
        ai.inizia_partita(&cmd, nullptr);
        // Tells the player it sits at seat 1. This has to come before the values, because points
        // told for other seats are ignored.
        ai.lista_giocatori({}, 1);
        ai.valore_totale(static_cast<std::uint8_t>(r.totale), 1);
        ai.valore_mano(static_cast<std::uint8_t>(r.mano), 1);
        ai.tiri_dado = r.tiri;
        // False means the turn goes on, so the player weighs its hand; true would start a turn,
        // which clears the hand and rolls at once.
        ai.turno(1, false);
        SCOPED_TRACE(testing::Message()
                     << "tiri " << r.tiri << " mano " << r.mano << " totale " << r.totale);
        EXPECT_EQ(cmd.log, std::string(1, r.expected));
        // A decision to roll counts the coming roll itself: tiri 3 with 12 in hand becomes 4. A
        // hold leaves the count alone.
        EXPECT_EQ(ai.tiri_dado, r.expected == 'r' ? r.tiri + 1 : r.tiri);
        EXPECT_TRUE(ai.tuo_turno);
    }
}

// What both players learn from the events is shared (AiPigBase): the same table for each.
TEST(AiPigBase, TurnStartRollsAtOnceOtherSeatsChangeNothing) {
    using Make = std::function<std::unique_ptr<Pig::AiPigBase>()>;
    const struct {
        const char* name;
        Make make;
    } players[] = {{"AiPig", [] { return std::make_unique<Pig::AiPig>("ai"); }},
                   {"AiPigNew", [] { return std::make_unique<Pig::AiPigNew>("ai"); }}};
    for (const auto& p : players) {
        SCOPED_TRACE(p.name);
        CommandLog cmd;
        const auto made = p.make();
        Pig::AiPigBase& ai = *made;
        ai.inizia_partita(&cmd, nullptr);
        ai.lista_giocatori({}, 0);
        ai.valore_mano(9, 0);
        ai.valore_totale(40, 0);
        // Seat 1's 30 and 77 must not replace the 9 and 40 told for seat 0.
        ai.valore_mano(30, 1);
        ai.valore_totale(77, 1);
        ai.valore_dado(4, 1);
        EXPECT_EQ(ai.i_valore_dado, 4) << "the die of any seat";
        ai.turno(1, true);
        ai.turno(1, false);
        EXPECT_EQ(cmd.log, "");
        EXPECT_FALSE(ai.tuo_turno);
        EXPECT_EQ(ai.i_valore_mano, 9);
        EXPECT_EQ(ai.i_valore_totale, 40);
        // The player's own turn start clears the 9 in hand, rolls without weighing anything and
        // sets the count to 1.
        ai.turno(0, true);
        EXPECT_EQ(cmd.log, "r");
        EXPECT_TRUE(ai.tuo_turno);
        EXPECT_EQ(ai.tiri_dado, 1);
        EXPECT_EQ(ai.i_valore_mano, 0);
        EXPECT_EQ(ai.i_valore_totale, 40) << "the running total stays";
        ai.inizia_partita(&cmd, nullptr);
        EXPECT_EQ(ai.i_valore_totale, 0) << "a new match starts both totals at 0";
        ai.fine_partita();
        ai.turno(0, true);  // no handle any more: nothing to call
        EXPECT_EQ(cmd.log, "r");
    }
}

// Each row gives the chance of holding that calcolaMossa must show; 0 and 1 must hold exactly.
struct MossaRow {
    const char* what;
    int mano, totale, tiri, massimo;
    double p_hold;
};

TEST(AiPigNew, CalcolaMossaFollowsThePolicy) {
    const MossaRow rows[] = {
        {"95+5 reaches 100", 5, 95, 1, 95, 1.0},
        {"95+5 reaches 100 late too", 5, 95, 6, 0, 1.0},
        {"no hold before the third roll", 30, 10, 2, 0, 0.0},
        {"14 in hand rolls on", 14, 0, 5, 0, 0.0},
        {"leader at 86 keeps it rolling", 40, 0, 5, 86, 0.0},
        {"far behind with under 20 rolls on", 19, 10, 3, 60, 0.0},
        {"20 in hand far behind draws", 20, 0, 3, 80, 20.0 / 91.0},
        {"example of the policy: 32 in 62", 16, 30, 3, 50, 32.0 / 62.0},
        {"leading: c is 0", 15, 0, 3, 0, 15.0 / 16.0},
    };
    const std::uint64_t seed = pig::test::test_seed(1609);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The generator is class-wide, so the seed also governs whatever runs later in this process;
    // the last line of the test goes back to a random one.
    Pig::PartitaPig::seed(seed);
    constexpr int kTrials = 4000;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        int holds = 0;
        for (int i = 0; i < kTrials; ++i) {
            // A new player for each trial, because calcolaMossa raises tiri_dado when it rolls and
            // the next trial must start from the row's count.
            Pig::AiPigNew ai("cmp1");
            ai.i_valore_mano = r.mano;
            ai.i_valore_totale = r.totale;
            ai.tiri_dado = r.tiri;
            ai.i_valore_giocatore_max = r.massimo;
            const Azione a = ai.calcolaMossa();
            ASSERT_TRUE(a == Azione::Tiene || a == Azione::Tira);
            if (a == Azione::Tiene) {
                ++holds;
                ASSERT_EQ(ai.tiri_dado, r.tiri);
            } else {
                ASSERT_EQ(ai.tiri_dado, r.tiri + 1);
            }
        }
        const double p = static_cast<double>(holds) / kTrials;
        // 0/4000 and 4000/4000 are exact in a double, so a single stray decision fails the row.
        // For drawn rows the widest spread is near one half: sqrt(0.25/4000) is about 0.008, so
        // 0.035 leaves over four standard deviations.
        if (r.p_hold == 0.0 || r.p_hold == 1.0)
            EXPECT_EQ(p, r.p_hold);
        else
            EXPECT_NEAR(p, r.p_hold, 0.035);
    }
    Pig::PartitaPig::seed_from_random_device();
}

TEST(AiPigNew, TurnStartTakesTheLeaderAndRollsDecidingAtOnceWithoutMonoB) {
    // A real match: the AI learns the leader's total from the match at its turn start.
    Recorder human;
    Pig::AiPigNew ai("cmp1");
    Pig::PartitaPig p;
    // After the 5 the sum is 96 with one roll made, so the player rolls on; the 4 brings 91 + 5 +
    // 4 = 100 and it holds.
    std::vector<std::uint8_t> dice = {5, 4};  // the AI: 5, then 4, then holds (s = 100)
    p.set_draw_override({.die = [&dice]() -> std::uint8_t {
                             if (dice.empty()) {
                                 ADD_FAILURE() << "rolled more than expected";
                                 // A 1 ends the turn, so a player that rolls too often hands over
                                 // to the passive human and inizia_partita can still return.
                                 return 1;
                             }
                             const std::uint8_t d = dice.front();
                             dice.erase(dice.begin());
                             return d;
                         },
                         .first_seat = [](std::uint8_t) { return std::uint8_t{1}; }});
    auto& g0 = p.iscrizione(std::make_unique<Pig::GiocatorePig>(human, 0, false, "me", 0, p));
    auto& g1 = p.iscrizione(std::make_unique<Pig::GiocatorePig>(ai, 1, false, "cmp1", 1, p));
    g0.punti_totali = 60;
    g1.punti_totali = 91;
    // Must follow iscrizione: admission calls the player's inizia_partita, which sets its totals
    // to 0.
    ai.i_valore_totale = 91;  // as if told by earlier turns
    p.inizia_partita();
    // The maximum includes the player's own seat, so it is 91 and not the human's 60.
    EXPECT_EQ(ai.i_valore_giocatore_max, 91);
    EXPECT_TRUE(dice.empty());
    EXPECT_TRUE(p.finita());
    EXPECT_EQ(g1.punti_totali, 100);
    EXPECT_EQ(human.log.back(), "ris(perso)");
}

// Two computer players through the bare engine: both decide inside the event calls, so the
// whole match is played inside inizia_partita. The same seed replays the same match.
TEST(ComputerMatch, SameSeedSameMatchAndAWinner) {
    struct Outcome {
        std::vector<int> totals;
        int first = -1;
        bool operator==(const Outcome&) const = default;
    };
    auto play = [](std::uint64_t seed) {
        Pig::PartitaPig::seed(seed);
        // Both players are declared before the match, so they are destroyed after it and its
        // references to them stay valid.
        Pig::AiPig a("a");
        Pig::AiPigNew b("b");
        Pig::PartitaPig p;
        p.iscrizione(std::make_unique<Pig::GiocatorePig>(a, 0, false, "a", 0, p));
        p.iscrizione(std::make_unique<Pig::GiocatorePig>(b, 1, false, "b", 1, p));
        p.inizia_partita();
        EXPECT_TRUE(p.finita());
        Outcome o;
        for (const auto& g : p.contendenti()) o.totals.push_back(g->punti_totali);
        return o;
    };
    for (std::uint64_t seed : {1u, 2u, 3u, 42u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Outcome x = play(seed), y = play(seed);
        EXPECT_EQ(x, y);
        ASSERT_EQ(x.totals.size(), 2u);
        // Each comparison adds 0 or 1, so the sum is 1 only when exactly one player reached 100.
        EXPECT_EQ((x.totals[0] >= 100) + (x.totals[1] >= 100), 1);
    }
    Pig::PartitaPig::seed_from_random_device();
}

}  // namespace
}  // namespace pig::test
