// Scene 3 as built: offline matches against the computer, played through the buttons and taps.
#include "fixture.hpp"
#include "match_screen/utili.hpp"
#include "test_seed.hpp"

namespace match_test {
namespace {

using Offline = SceneFixture;

// Forces the first seat and the faces of the coming rolls of the next match.
void force(GiocatoreMain& gm, std::uint8_t first, std::vector<std::uint8_t> dice) {
    gm.prepara_partita = [first, dice](Pig::PartitaPig& p) {
        auto next = std::make_shared<std::size_t>(0);
        Pig::PartitaPig::DrawOverride o;
        o.first_seat = [first](std::uint8_t) { return first; };
        o.die = [dice, next] { return dice[(*next)++ % dice.size()]; };
        p.set_draw_override(o);
    };
}

TEST_F(Offline, TwoPanelsAppearAfterTwoSeconds) {
    force(*gm, 0, {3});
    seconds(1.9f);
    ASSERT_EQ(gm->giocatori.size(), 2u);
    EXPECT_TRUE(nome(0).empty()) << "nothing shown before the pause is over";
    seconds(0.3f);
    EXPECT_EQ(gm->ordine_giocatori(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(panel(0).testo_nome->text.substr(panel(0).testo_nome->text.find_first_not_of('*')),
              riga(lines::local_player_name));
    EXPECT_EQ(panel(1).testo_nome->text, riga(lines::computer_name));
    EXPECT_LT(panel(1).game_object().rect().anchored_position.y,
              panel(0).game_object().rect().anchored_position.y)
        << "the local panel first";
    EXPECT_EQ(panel(0).testo_nome->color, (Color{255, 0, 0, 255}));
    EXPECT_EQ(panel(1).testo_nome->color, Color::black());
    EXPECT_NE(gm->giocatore_pig, nullptr);
}

TEST_F(Offline, TheComputersTurnIsShownRollByRollBeforeTheBanner) {
    // The computer moves first: rolls 4, decides a frame later to roll again, and rolls 1.
    force(*gm, 1, {4, 1});
    std::vector<std::pair<double, std::string>> faces;
    std::string last = die_sprite();
    double banner_at = -1;
    for (int i = 0; i < 60 * 8 && banner_at < 0; ++i) {
        frames(1);
        if (die_sprite() != last) faces.emplace_back(e.clock().time(), last = die_sprite());
        if (banner().active_self()) banner_at = e.clock().time();
        EXPECT_TRUE(gm->tasti_bloccati);
    }
    ASSERT_GT(banner_at, 0);
    // The results 4, then 1 (rolling faces in between may repeat the face before them).
    const auto at = [&](const std::string& face, double after) {
        for (const auto& [t, f] : faces)
            if (f == face && t > after) return t;
        return -1.0;
    };
    const double four = at("Dadi/4", 0);
    const double one = at("Dadi/1", four);
    ASSERT_GT(four, 0);
    ASSERT_GT(one, four);
    // 4 stays 0.256 s, the computer pauses 0.5 s, then two rolling faces of 0.4 and 0.32 s.
    EXPECT_GE(one - four, 0.256 + 0.5 + 0.4 + 0.32 - 3 * kFrame);
    EXPECT_GT(banner_at, one);
    EXPECT_EQ(panel(1).testo_azione->text, riga(lines::action_turn_lost))
        << "its loss shown before";
    seconds(1.0f);
    EXPECT_TRUE(gm->tasti_bloccati) << "locked until the banner is tapped away";
    tap();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(gm->tasti_bloccati);
    EXPECT_EQ(nome(0).front(), '*');
}

// Plays whole matches through the widgets: taps the banner and the board, presses roll until
// the turn total reaches 20, then hold. Returns false when the bound ran out.
struct Player {
    Offline& t;
    int rolls = 0, holds = 0, taps = 0;
    bool step() {
        GiocatoreMain& gm = *t.gm;
        if (t.e.find("AdvertPanel") || t.banner().active_self() || t.board().active_self()) {
            if (t.e.clock().frame_count() % 20 == 0) {
                t.e.input().inject_pointer_down();
                ++taps;
            }
        } else if (!gm.tasti_bloccati && gm.giocatori.count(gm.numero_turno)) {
            const int mano = gm.giocatori.at(gm.numero_turno).valore_mano;
            if (mano < 20) {
                EXPECT_TRUE(t.roll_button().click());
                ++rolls;
            } else {
                EXPECT_TRUE(t.hold_button().click());
                ++holds;
            }
        }
        t.frames(1);
        return true;
    }
};

TEST_F(Offline, AWholeMatchEndsOnTheBoardAndATapStartsTheNext) {
    const std::uint64_t seed = pig::test::test_seed(4242);
    Pig::PartitaPig::seed(seed);
    Player p{*this};
    const int kMaxFrames = 60 * 60 * 30;
    int n = 0;
    while (!board().active_self() && n++ < kMaxFrames) p.step();
    ASSERT_TRUE(board().active_self()) << "seed " << seed;
    seconds(0.5f);
    Pig::PartitaPig* first = gm->partita();
    ASSERT_TRUE(first->finita());
    const auto& c = first->contendenti();
    const bool won = c[0]->punti_totali >= 100;
    EXPECT_NE(won, c[1]->punti_totali >= 100);
    EXPECT_EQ(board_text(), riga(won ? lines::outcome_won : lines::outcome_lost))
        << "seed " << seed;
    EXPECT_EQ(ultima_azione(), riga(lines::match_result));
    EXPECT_GT(p.rolls, 0);
    EXPECT_EQ(panel(0).testo_totale->text, std::to_string(c[0]->punti_totali));
    EXPECT_EQ(panel(won ? 0 : 1).testo_azione->text, "1" + riga(lines::place_1));

    // The tap hides the board; an interstitial covers the restart; a new match begins.
    tap();
    seconds(0.2f);
    EXPECT_FALSE(board().active_self());
    EXPECT_NE(gm->partita(), first) << "a new match";
    EXPECT_EQ(ultima_azione(), riga(lines::match_restarted));
    ASSERT_NE(e.find("AdvertPanel"), nullptr) << "the interstitial loaded during the match shows";
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 0.f);
    tap();
    EXPECT_EQ(e.find("AdvertPanel"), nullptr);
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 1.f);
    seconds(1.0f);
    ASSERT_EQ(gm->giocatori.size(), 2u);
    EXPECT_EQ(e.find("Punteggi")->children().size(), 3u) << "heading and the two new panels";
    EXPECT_EQ(panel(0).testo_totale->text, "0");
    EXPECT_EQ(panel(1).testo_totale->text, "0");

    // And it can be played on.
    const int before = p.rolls + p.holds;
    for (int i = 0; i < 60 * 20; ++i) p.step();
    EXPECT_GT(p.rolls + p.holds, before) << "seed " << seed;
}

}  // namespace
}  // namespace match_test
