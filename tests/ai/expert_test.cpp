// Expert: what it learns from the events, the decisions it takes from them, and its pacing in
// the engine's frame loop (the same as AiPigNew's).

#include "ai/expert.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "engine/engine.hpp"
#include "recorder.hpp"
#include "rules/partita_pig.hpp"
#include "screen_actions/variabili_globali.hpp"

namespace pig::test {
namespace {

// Stands in for the match: a roll or a hold only adds a letter, and no event comes back. The
// string therefore holds exactly the commands the AI gave, in order.
struct CommandLog : Pig::IGiocatorePigCmd {
    std::string log;
    void roll() override { log += 'r'; }
    void hold() override { log += 'h'; }
};

// Rows chosen so that swapping the own total and the other's, or reading the wrong seat, flips
// the answer.
TEST(Expert, DecidesFromOwnTotalTheOthersTotalAndTheHand) {
    // The first two rows differ only in the other's total: with 40 in hand, 0 gives a hold and 99
    // gives a roll. In the last row 90 + 10 reaches 100, so holding ends the match. Both seats
    // occur as the own one.
    const struct {
        const char* what;
        int own_seat, own, other, hand;
        char expected;
    } rows[] = {
        {"early, 40 in hand banks it", 1, 0, 0, 40, 'h'},
        {"the other at 99: 40 in hand rolls on", 1, 0, 99, 40, 'r'},
        {"own 99 and the other at 0: 40 in hand wins", 1, 99, 0, 1, 'h'},
        {"a small hand rolls on", 0, 10, 10, 6, 'r'},
        {"the other at 90, own 60 and 25 in hand rolls on", 0, 60, 90, 25, 'r'},
        {"own 90, the other at 60 and 10 in hand wins by holding", 0, 90, 60, 10, 'h'},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CommandLog cmd;
        // Without a host the AI answers inside the turno call, so the log can be checked right
        // after it with no engine running.
        Pig::Expert ai("expert");
        const auto own = static_cast<std::uint8_t>(r.own_seat);
        const auto other = static_cast<std::uint8_t>(1 - r.own_seat);
        // The order matters: the start of a match sets the other's total back to 0 and the player
        // list tells the AI its seat, so totals and hand have to follow both.
        ai.inizia_partita(&cmd, nullptr);
        ai.lista_giocatori({{0, "a", 0, false, 1}, {1, "b", 0, false, 2}}, own);
        ai.valore_totale(static_cast<std::uint8_t>(r.own), own);
        ai.valore_totale(static_cast<std::uint8_t>(r.other), other);
        ai.valore_mano(static_cast<std::uint8_t>(r.hand), own);
        ai.valore_mano(33, other);  // the other's hand is not the own
        // A count of 3 puts the AI in the middle of a turn. A roll must take it to 4 and a hold
        // must leave it at 3.
        ai.tiri_dado = 3;
        EXPECT_EQ(ai.punti_avversario(), r.other);
        ai.turno(own, false);
        EXPECT_EQ(cmd.log, std::string(1, r.expected));
        EXPECT_EQ(ai.tiri_dado, r.expected == 'r' ? 4 : 3);
    }
}

TEST(Expert, ANewMatchForgetsTheOthersTotalAndOtherSeatsDoNotMoveIt) {
    CommandLog cmd;
    Pig::Expert ai("expert");
    ai.inizia_partita(&cmd, nullptr);
    ai.lista_giocatori({{0, "a", 0, false, 1}, {1, "b", 0, false, 2}}, 0);
    ai.valore_totale(70, 1);
    // The AI sits in seat 0, so neither the opening of seat 1's turn nor a later decision in it
    // may draw a command.
    ai.turno(1, true);
    ai.turno(1, false);
    EXPECT_EQ(cmd.log, "") << "not its turn";
    EXPECT_EQ(ai.punti_avversario(), 70);
    // The same object enters a second match, as 70 would otherwise carry over and distort its
    // decisions.
    ai.inizia_partita(&cmd, nullptr);
    ai.lista_giocatori({{0, "a", 0, false, 1}, {1, "b", 0, false, 2}}, 0);
    EXPECT_EQ(ai.punti_avversario(), 0);
    ai.turno(0, true);
    EXPECT_EQ(cmd.log, "r") << "the first roll of a turn comes at once";
}

// A whole match through the bare engine against a recording human that always holds at once
// after its first roll: Expert wins it, and the winner reached 100 with a hold.
TEST(Expert, PlaysAWholeMatchThroughTheEngine) {
    // The fixed seed makes the dice, and so the winner, the same on every run. The generator is
    // shared by all matches, which is why the test ends by seeding it at random again.
    Pig::PartitaPig::seed(5);
    Recorder human;
    Pig::Expert ai("expert");
    Pig::PartitaPig p;
    auto& me = p.iscrizione(std::make_unique<Pig::GiocatorePig>(human, 0, false, "me", 0, p));
    auto& it = p.iscrizione(std::make_unique<Pig::GiocatorePig>(ai, 1, false, "expert", 1, p));
    // Set before the match starts, because the events arrive inside inizia_partita. The second
    // number is 1 when a turn opens and 0 when a decision is due after a roll, so this human banks
    // one roll per turn.
    human.react = [&](Recorder&, const std::string& e) {
        if (e == "turno(0,1)") me.roll();
        if (e == "turno(0,0)") me.hold();
    };
    // Both players answer inside their events, so the whole match is over when this call returns.
    p.inizia_partita();
    ASSERT_TRUE(p.finita());
    EXPECT_GE(it.punti_totali, 100);
    EXPECT_LT(me.punti_totali, 100);
    Pig::PartitaPig::seed_from_random_device();
}

// Adds nothing to Behaviour: it only gives the AI a live object in the engine to run its routines
// on.
class Host : public engine::Behaviour {};
constexpr float kFrame = 0.1f;

// Members are destroyed in reverse order, so partita goes before human and dice, which its players
// and its draw override refer to.
class ExpertFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        VariabiliGlobali::reset();
        auto& g = engine.create_object("VariabiliGlobali");
        list = &g.add<ElencoAnimazioni>();
        g.add<VariabiliGlobali>().elencoGlobale = list;
        host = &engine.create_object("schermo").add<Host>();
    }
    void TearDown() override {
        engine.clear();
        VariabiliGlobali::reset();
    }
    // A wait may be already running or still queued, so both lists are searched, running ones
    // first. The cast skips actions of other kinds.
    std::vector<float> waits() const {
        std::vector<float> out;
        auto collect = [&](const auto& handles) {
            for (const auto& h : handles)
                if (auto* a = dynamic_cast<Attesa*>(h.get())) out.push_back(a->secondi);
        };
        collect(list->azioni_in_movimento);
        collect(list->animazioni_da_fare);
        return out;
    }
    // Seat 1, the AI, moves first and draws its dice from the list. The override is set before the
    // match starts because the first roll happens inside that call. When the list runs out the
    // test fails, and the 1 returned ends the turn instead of letting it go on.
    void start(Pig::IGiocatorePig& ai, std::vector<std::uint8_t> forced) {
        dice.assign(forced.begin(), forced.end());
        partita.set_draw_override({.die = [this]() -> std::uint8_t {
                                       if (dice.empty()) {
                                           ADD_FAILURE() << "rolled more than expected";
                                           return 1;
                                       }
                                       const std::uint8_t d = dice.front();
                                       dice.pop_front();
                                       return d;
                                   },
                                   .first_seat = [](std::uint8_t) { return std::uint8_t{1}; }});
        partita.iscrizione(std::make_unique<Pig::GiocatorePig>(human, 0, false, "me", 0, partita));
        partita.iscrizione(std::make_unique<Pig::GiocatorePig>(ai, 1, false, "cmp1", 1, partita));
        partita.inizia_partita();
    }
    // The human's log reports both seats' rolls. In "rot(1" the seat is the character at index 4,
    // so this works for one-digit seats.
    int rolls_of(std::uint8_t seat) const {
        int n = 0;
        for (const auto& e : human.log)
            if (e.rfind("rot(", 0) == 0 && e[4] == static_cast<char>('0' + seat)) ++n;
        return n;
    }

    engine::Engine engine;
    ElencoAnimazioni* list = nullptr;
    Host* host = nullptr;
    Recorder human;
    std::deque<std::uint8_t> dice;
    Pig::PartitaPig partita;
};

TEST_F(ExpertFrames, DecidesOneFrameAfterEachRollPausingBeforeAllButTheFirst) {
    Pig::Expert ai("cmp1", host);
    EXPECT_FALSE(ai.decides_at_once());
    start(ai, {3, 4, 1});  // small hands at 0-0: it rolls on until the 1
    EXPECT_EQ(rolls_of(1), 1);
    EXPECT_TRUE(waits().empty());
    // The roll of 3 is judged only now, one frame later; the second roll draws the 4 and leaves
    // one wait in the list.
    engine.step(kFrame);
    EXPECT_EQ(rolls_of(1), 2);
    EXPECT_EQ(waits(), std::vector<float>{Pig::Expert::pausa_tiro});
    engine.step(kFrame);
    EXPECT_EQ(rolls_of(1), 3);
    EXPECT_EQ(human.log.back(), "turno(0,1)");
    // The 1 passed the turn to a human that does nothing, so a stray roll in these frames would
    // find no dice and fail the test.
    engine.run_frames(20, kFrame);
    EXPECT_EQ(rolls_of(1), 3);
    EXPECT_TRUE(dice.empty());
}

TEST_F(ExpertFrames, HoldsABigHandInALaterFrame) {
    // Sixes only: at 0-0 the policy banks a hand well before 60, so the forced dice suffice.
    Pig::Expert ai("cmp1", host);
    start(ai, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6});
    const auto& g = *partita.contendenti()[1];
    EXPECT_EQ(g.punti_totali, 0) << "nothing is decided inside the turn event but the first roll";
    engine.run_frames(20, kFrame);
    EXPECT_GT(g.punti_totali, 0) << "it held";
    // With no 1 among the dice nothing is lost, so the banked total is 6 for each roll: four rolls
    // would give 24.
    EXPECT_EQ(g.punti_totali, 6 * rolls_of(1));
    EXPECT_FALSE(dice.empty());
    EXPECT_EQ(partita.turno_corrente(), 0) << "the turn went to the human";
}

TEST_F(ExpertFrames, DestroyedPlayerLeavesNoRoutineBehind) {
    {
        // The AI dies at the end of this block with its decision on the 3 still due in the next
        // frame, while host and engine live on. A routine left behind would act on a destroyed
        // player or ask for a second die.
        Pig::Expert ai("cmp1", host);
        start(ai, {3});
    }
    engine.run_frames(5, kFrame);
    EXPECT_EQ(rolls_of(1), 1);
}

}  // namespace
}  // namespace pig::test
