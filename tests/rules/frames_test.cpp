// The computer players inside the engine's frame loop: when they decide, the pauses they put
// into the global action list, and a headless computer-against-computer run.

#include <gtest/gtest.h>

#include "ai/ai_pig.hpp"
#include "ai/ai_pig_new.hpp"
#include "engine/engine.hpp"
#include "recorder.hpp"
#include "rules/partita_pig.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "sim.hpp"

namespace pig::test {
namespace {

class Host : public engine::Behaviour {};

constexpr float kFrame = 0.1f;

// A scene with its global-state object and action list, and a screen object for routines.
class SceneFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        VariabiliGlobali::reset();
        Pig::PartitaPig::seed(1);  // the computer's choices replay
        auto& g = engine.create_object("VariabiliGlobali");
        list = &g.add<ElencoAnimazioni>();
        globals = &g;
        g.add<VariabiliGlobali>().elencoGlobale = list;
        host = &engine.create_object("schermo").add<Host>();
    }
    void TearDown() override {
        engine.clear();
        VariabiliGlobali::reset();
    }

    // The waits attached to the global-state object, in the order the list holds them.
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

    // A match with a recording participant at seat 0 and `ai` at seat 1, seat 1 moving first.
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

    int rolls_of(std::uint8_t seat) const {
        int n = 0;
        for (const auto& e : human.log)
            if (e.rfind("rot(", 0) == 0 && e[4] == static_cast<char>('0' + seat)) ++n;
        return n;
    }

    engine::Engine engine;
    engine::GameObject* globals = nullptr;
    ElencoAnimazioni* list = nullptr;
    Host* host = nullptr;
    Recorder human;
    std::deque<std::uint8_t> dice;
    Pig::PartitaPig partita;
};

using AiPigNewFrames = SceneFixture;

TEST_F(AiPigNewFrames, DecidesOneFrameAfterEachRollPausingBeforeAllButTheFirst) {
    Pig::AiPigNew ai("cmp1", host);
    start(ai, {3, 4, 1});
    // The first roll happened inside the turn event, without a pause.
    EXPECT_EQ(rolls_of(1), 1);
    EXPECT_TRUE(waits().empty());
    engine.step(kFrame);
    EXPECT_EQ(rolls_of(1), 2);  // second roll, decided in this frame
    EXPECT_EQ(waits(), std::vector<float>{0.5f});
    engine.step(kFrame);
    EXPECT_EQ(rolls_of(1), 3);  // third roll: a 1, the turn passes to the human
    EXPECT_EQ(human.log.back(), "turno(0,1)");
    EXPECT_EQ(waits().size(), 2u);
    engine.run_frames(20, kFrame);
    EXPECT_EQ(rolls_of(1), 3);  // not its turn: nothing more
    EXPECT_TRUE(dice.empty());
}

TEST_F(AiPigNewFrames, ThePauseComesBeforeTheScreenActionsOfTheRoll) {
    // The human's side puts a screen action for every die it is told about, as a screen does.
    std::vector<double> shown_at;
    human.react = [&](Recorder&, const std::string& e) {
        if (e.rfind("dado(", 0) == 0)
            VariabiliGlobaliBase::accoda<AzionePersonalizzata>().Set(
                [&] { shown_at.push_back(engine.clock().time()); });
    };
    Pig::AiPigNew ai("cmp1", host);
    start(ai, {3, 4, 1});
    engine.run_frames(30, kFrame);
    ASSERT_EQ(shown_at.size(), 3u);
    // Each later die is shown only once its 0.5 s pause has run out.
    EXPECT_GT(shown_at[1] - shown_at[0], 0.5 - 1e-6);
    EXPECT_GT(shown_at[2] - shown_at[1], 0.5 - 1e-6);
}

TEST_F(AiPigNewFrames, PendingDecisionIsDroppedWithItsScreenObject) {
    Pig::AiPigNew ai("cmp1", host);
    start(ai, {3});
    // Leaving the scene takes its objects away at once, the routine's object with them.
    engine.register_scene(1, "vuota", [](engine::Engine&) {});
    engine.load_scene_now(1);
    engine.run_frames(5, kFrame);
    EXPECT_EQ(rolls_of(1), 1);
    EXPECT_FALSE(partita.finita());
}

TEST_F(AiPigNewFrames, DestroyedPlayerLeavesNoRoutineBehind) {
    {
        Pig::AiPigNew ai("cmp1", host);
        start(ai, {3});
    }
    engine.run_frames(5, kFrame);  // would call into the destroyed player
    EXPECT_EQ(rolls_of(1), 1);
}

TEST_F(AiPigNewFrames, AiPigPausesOneSecondBeforeEveryRoll) {
    Pig::AiPig ai("cmp1");
    start(ai, {3, 4, 5, 6});  // four rolls, then it holds: all inside the turn event
    EXPECT_EQ(rolls_of(1), 4);
    EXPECT_EQ(waits(), std::vector<float>(4, 1.0f));
    EXPECT_EQ(human.log.back(), "turno(0,1)");
}

// The headless smoke test: computer against computer through the frame loop, fixed seed.
TEST(ComputerAgainstComputer, FrameLoopRunWithAFixedSeedReplays) {
    using sim::PlayerKind;
    const std::array<PlayerKind, 2> pairs[] = {{PlayerKind::AiPigNew, PlayerKind::AiPigNew},
                                               {PlayerKind::AiPig, PlayerKind::AiPigNew},
                                               {PlayerKind::AiPigNew, PlayerKind::AiPig}};
    for (const auto& players : pairs) {
        sim::Config c;
        c.matches = 4;
        c.seed = 20261223;
        c.players = players;
        SCOPED_TRACE(testing::Message() << "seed " << *c.seed << " " << sim::name_of(players[0])
                                        << " vs " << sim::name_of(players[1]));
        const sim::Summary a = sim::run(c), b = sim::run(c);
        EXPECT_TRUE(a.same_play(b));
        EXPECT_EQ(a.matches, 4u);
        EXPECT_EQ(a.wins[0] + a.wins[1], 4u);
        EXPECT_EQ(a.first_moves[0] + a.first_moves[1], 4u);
        EXPECT_LE(a.first_mover_wins, 4u);
        // Every match needs at least one hold of 100 and more rolls than holds.
        EXPECT_GE(a.total_holds(), 4u);
        EXPECT_GT(a.total_rolls(), a.total_holds());
        EXPECT_GT(a.frames_stepped, a.total_rolls() / 2);
        // Game time is the frames stepped, pauses included: they cost frames, not waiting.
        EXPECT_GT(a.game_seconds, 0.5);
        EXPECT_NEAR(a.game_seconds, static_cast<double>(a.frames_stepped) * c.frame_time,
                    1e-3 * static_cast<double>(a.frames_stepped));
        EXPECT_EQ(VariabiliGlobaliBase::questoBase.get(), nullptr);  // class-wide state cleaned
    }
}

// Deciding a frame later changes when, not what: with one player acting at a time the draws
// come in the same order, so both paths play the same matches from the same seed.
TEST(ComputerAgainstComputer, FrameLoopAndBareEnginePlayTheSameMatches) {
    sim::Config c;
    c.matches = 30;
    c.seed = 77;
    c.players = {sim::PlayerKind::AiPig, sim::PlayerKind::AiPigNew};
    const sim::Summary framed = sim::run(c);
    c.frames = false;
    const sim::Summary bare = sim::run(c);
    EXPECT_EQ(framed.wins, bare.wins);
    EXPECT_EQ(framed.first_moves, bare.first_moves);
    EXPECT_EQ(framed.rolls, bare.rolls);
    EXPECT_EQ(framed.holds, bare.holds);
}

TEST(ComputerAgainstComputer, BarePathPlaysWithoutFrames) {
    sim::Config c;
    c.matches = 50;
    c.seed = 5;
    c.frames = false;
    const sim::Summary a = sim::run(c), b = sim::run(c);
    EXPECT_TRUE(a.same_play(b));
    EXPECT_EQ(a.wins[0] + a.wins[1], 50u);
    EXPECT_EQ(a.frames_stepped, 0u);
    EXPECT_EQ(a.game_seconds, 0.0);
    c.seed = 6;
    EXPECT_FALSE(sim::run(c).same_play(a));
}

}  // namespace
}  // namespace pig::test
