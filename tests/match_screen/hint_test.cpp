// The hint on the offline match screen and the difficulty the screen plays at: what the hint
// says for the local player on move, that it never acts, when it is offered and cleared, and the
// computer opponent the stored difficulty makes.
#include <fmt/format.h>

#include "ai/difficolta.hpp"
#include "ai/expert.hpp"
#include "ai/optimal_policy.hpp"
#include "fixture.hpp"
#include "match_screen/suggerimento.hpp"

namespace match_test {
namespace {

struct Hint : SceneFixture {
    // Forces the first seat and the faces of the coming rolls of the next match.
    void force(std::uint8_t first, std::vector<std::uint8_t> dice) {
        gm->prepara_partita = [first, dice](Pig::PartitaPig& p) {
            auto next = std::make_shared<std::size_t>(0);
            Pig::PartitaPig::DrawOverride o;
            o.first_seat = [first](std::uint8_t) { return first; };
            o.die = [dice, next] { return dice[(*next)++ % dice.size()]; };
            p.set_draw_override(o);
        };
    }
    // Frames until the local player may move, tapping the banner away, and one more: the hint's
    // button follows the lock at its next frame. False at the bound.
    bool until_on_move(float max_seconds = 60) {
        for (int i = 0; i < static_cast<int>(max_seconds / kFrame); ++i) {
            if (banner().active_self() && i % 10 == 0) e.input().inject_pointer_down();
            frames(1);  // at least one: the match starts in the first frame
            if (!gm->tasti_bloccati && idle()) {
                frames(1);
                return true;
            }
        }
        return false;
    }
    Suggerimento& hint() const { return *e.find("Suggerimento")->get<Suggerimento>(); }
    Button& hint_button() const { return *e.find("Suggerimento")->get<Button>(); }
    std::string shown() const { return e.find("Consiglio")->get<Label>()->text; }
    void press_key() {
        e.input().inject_char(U'?');
        frames(1);
    }
    // The text the policy gives for a state, with the number as the player reads it.
    static std::string expected(int mine, int theirs, int hand, bool roll) {
        const auto& p = Pig::OptimalPolicy::standard();
        return riga(roll ? lines::expert_hint_roll : lines::expert_hint_hold) + " · " +
               riga(lines::expert_hint_chance) + " " +
               fmt::format("{:.1f}", 100 * p.win_chance(mine, theirs, hand)) + "%";
    }
};

TEST_F(Hint, AtTheStartOfTheMatchItSaysRollAndThePublishedChance) {
    force(0, {3});
    ASSERT_TRUE(until_on_move());
    EXPECT_EQ(shown(), "");
    press_key();
    // The first mover's share of optimal play, 0.5306.
    EXPECT_EQ(shown(), "Hint: roll · chance of winning with best play 53.1%");
}

// Each row: who moves first, the dice, how many times the local player rolls before asking, the
// state the hint must describe and the move it must name.
TEST_F(Hint, DescribesTheStateOnScreenAndNamesTheBestMove) {
    const struct {
        const char* what;
        std::uint8_t first;
        std::vector<std::uint8_t> dice;
        int rolls;
        Suggerimento::Stato state;
        bool roll;
    } rows[] = {
        {"12 in hand at the start rolls on", 0, {6}, 2, {0, 0, 12}, true},
        {"42 in hand at the start banks it", 0, {6}, 7, {0, 0, 42}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        e.clear();
        reset_class_state();
        settings().set_string("lingua", "ENGLISH");
        settings().set_string("numero_lingue", "7");
        pig::app::costruisci_scena_partita(e);
        gm = e.find("Partita")->get<GiocatoreMain>();
        force(r.first, r.dice);
        ASSERT_TRUE(until_on_move());
        for (int i = 0; i < r.rolls; ++i) {
            ASSERT_TRUE(roll_button().click());
            ASSERT_TRUE(until_on_move());
        }
        ASSERT_EQ(hint().stato(), r.state);
        press_key();
        EXPECT_EQ(shown(), expected(r.state.mio, r.state.altro, r.state.mano, r.roll));
    }
}

// The Expert moves first on sixes and banks its hand; the hint then weighs the local player's
// 0 against the computer's total as the panels show it.
TEST_F(Hint, CountsTheOpponentsTotal) {
    Pig::salva_difficolta(Pig::Difficolta::esperto);
    force(1, {6});
    ASSERT_TRUE(until_on_move());
    const int theirs = gm->giocatori.at(1).valore_totale;
    ASSERT_GT(theirs, 0) << "the computer banked its sixes";
    EXPECT_EQ(panel(1).testo_totale->text, std::to_string(theirs));
    ASSERT_EQ(hint().stato(), (Suggerimento::Stato{0, theirs, 0}));
    hint_button().click();
    EXPECT_EQ(shown(), expected(0, theirs, 0, true));
}

TEST_F(Hint, NeverActsAndIsClearedOnceTheButtonsLock) {
    force(0, {4});
    ASSERT_TRUE(until_on_move());
    Pig::PartitaPig* match = gm->partita();
    press_key();
    const std::string first = shown();
    ASSERT_FALSE(first.empty());
    hint_button().click();
    frames(30);
    EXPECT_EQ(shown(), first);
    EXPECT_FALSE(gm->tasti_bloccati) << "still the player's move";
    EXPECT_EQ(match->turno_corrente(), 0);
    EXPECT_EQ(match->contendenti()[0]->punti_mano, 0) << "no roll was made";
    EXPECT_EQ(panel(0).testo_mano->text, "0");

    ASSERT_TRUE(roll_button().click());
    frames(1);
    EXPECT_EQ(shown(), "") << "the hint of a state that has gone";
    EXPECT_FALSE(hint().mostrato());
}

TEST_F(Hint, OfferedOnlyWhileThePlayerIsOnMove) {
    force(1, {4, 1});  // the computer moves first and loses its turn
    frames(1);
    const struct {
        const char* when;
        std::function<void()> reach;
    } moments[] = {
        {"before the panels", [] {}},
        {"during the computer's turn", [this] { seconds(2.5f); }},
        {"under the banner",
         [this] {
             for (int i = 0; i < 600 && !banner().active_self(); ++i) frames(1);
             ASSERT_TRUE(banner().active_self());
         }},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.when);
        m.reach();
        EXPECT_FALSE(hint().stato().has_value());
        press_key();
        EXPECT_FALSE(hint_button().click()) << "the button cannot be pressed";
        EXPECT_EQ(shown(), "");
        EXPECT_FALSE(hint().mostra());
    }
}

TEST_F(Hint, TheStoredDifficultyChoosesTheOpponentOfTheNextMatch) {
    const struct {
        const char* what;
        std::function<void()> store;
        bool expert;
    } rows[] = {
        {"nothing stored: normal", [] {}, false},
        {"expert stored", [] { Pig::salva_difficolta(Pig::Difficolta::esperto); }, true},
        {"normal stored", [] { Pig::salva_difficolta(Pig::Difficolta::normale); }, false},
        {"an unknown value: normal",
         [] { settings().set_int(std::string(Pig::chiave_difficolta), 7); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        e.clear();
        reset_class_state();
        settings().set_string("lingua", "ENGLISH");
        settings().set_string("numero_lingue", "7");
        r.store();
        pig::app::costruisci_scena_partita(e);
        gm = e.find("Partita")->get<GiocatoreMain>();
        frames(1);
        ASSERT_NE(gm->avversario(), nullptr);
        EXPECT_EQ(dynamic_cast<Pig::Expert*>(gm->avversario()) != nullptr, r.expert);
        EXPECT_EQ(gm->avversario()->nome, "cmp1");
    }
}

TEST(HintOnline, TheOnlineMatchScreenHasNoHint) {
    Resources::set_root(PIG_SOURCE_DIR "/assets");
    reset_class_state();
    Engine e;
    pig::app::costruisci_partita(e, true);
    EXPECT_EQ(e.find("Suggerimento"), nullptr);
    EXPECT_EQ(e.find("Consiglio"), nullptr);
    e.clear();
    reset_class_state();
}

}  // namespace
}  // namespace match_test
