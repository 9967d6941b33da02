// Contestant panels: their records, placement, refreshes in step with the action list, markers,
// colours, strike-through and the final display; the outcome texts.
#include <optional>

#include "fixture.hpp"
#include "match_screen/utili.hpp"

namespace match_test {
namespace {

using Panels = SceneFixture;

// Checks what the contestant panels show after the controller's events. Each test calls online()
// before the first frame, so that no offline match fills the panels. Most then call admit() to
// seat the contestants, send events to the controller or change a record directly, and drain the
// list. Records change at once, but the panels follow only when the shared action list reaches the
// matching display action, so widgets are read after drain() unless the waiting itself is under
// test.
TEST_F(Panels, ThreeContestantsArePlacedInOrderAndTheScorePanelGrows) {
    online();
    admit(3);
    EXPECT_EQ(gm->giocatori.size(), 3u) << "the records exist at once";
    EXPECT_TRUE(nome(0).empty()) << "the panel is filled only when the list reaches it";
    ASSERT_TRUE(drain());
    // The first panel sits at -100 and each later seat 50 lower.
    const float expected[] = {-100, -150, -200};
    for (int seat = 0; seat < 3; ++seat) {
        const auto& rect = panel(seat).game_object().rect();
        EXPECT_FLOAT_EQ(rect.anchored_position.y, expected[seat]) << "seat " << seat;
        EXPECT_FLOAT_EQ(rect.anchored_position.x, 0);
        EXPECT_EQ(panel(seat).game_object().parent(), e.find("Punteggi"));
    }
    EXPECT_EQ(e.find("Punteggi")->rect().size_delta, (Vec2{800, 250}));
    EXPECT_EQ(nome(0), "Anna");
    EXPECT_EQ(panel(2).testo_mano->text, "0");
    EXPECT_EQ(panel(2).testo_totale->text, "0");
    EXPECT_TRUE(panel(2).testo_azione->text.empty());
}

TEST_F(Panels, OnlyThePanelOnMoveHasTheMarker) {
    online();
    admit(3);
    ASSERT_TRUE(drain());
    // admit() has already told the screen its own seat, 0, but that alone marks nobody; the star
    // comes with turno().
    for (int seat = 0; seat < 3; ++seat) EXPECT_EQ(nome(seat).find('*'), std::string::npos);
    gm->turno(2, true);
    ASSERT_TRUE(drain());
    EXPECT_EQ(nome(0), "Anna");
    EXPECT_EQ(nome(1), "Bruno");
    EXPECT_EQ(nome(2), "*Carla");
    // The marker moves whichever value the second argument has: it was true for seat 2 and is
    // false here.
    gm->turno(1, false);
    ASSERT_TRUE(drain());
    EXPECT_EQ(nome(1), "*Bruno");
    EXPECT_EQ(nome(2), "Carla");
}

TEST_F(Panels, TheLocalPlayerIsRedAndTheOthersBlack) {
    online();
    admit(2);
    ASSERT_TRUE(drain());
    const Color red{255, 0, 0, 255};
    // The loop goes over addresses of the panel's label handles, hence the double dereference
    // below.
    for (auto* l : {&panel(0).testo_nome, &panel(0).testo_mano, &panel(0).testo_totale,
                    &panel(0).testo_azione})
        EXPECT_EQ((*l)->color, red);
    EXPECT_EQ(panel(1).testo_nome->color, Color::black());
    EXPECT_EQ(panel(1).testo_azione->color, Color::black());
    EXPECT_EQ(gm->numero_turno, 0);
    EXPECT_EQ(gm->mio_turno, 0);
}

TEST_F(Panels, RefreshesWaitForTheSoundsBeforeThem) {
    online();
    admit(2);
    ASSERT_TRUE(drain());
    gm->valore_mano(0, 1);
    // The order of these three calls is the point: the action text is shown, its sound holds the
    // list, and the total queued last must wait for it.
    gm->valore_azione(Pig::Azione::Perde, 1);  // waits for the end of "perde"
    gm->valore_totale(42, 1);
    // 18 frames: long enough for the action text to appear, too short for the sound to end.
    seconds(0.3f);
    EXPECT_EQ(panel(1).testo_azione->text, riga(lines::action_turn_lost));
    EXPECT_EQ(panel(1).testo_totale->text, "0") << "still behind the sound";
    ASSERT_TRUE(drain());
    EXPECT_EQ(panel(1).testo_totale->text, "42");
    EXPECT_EQ(suoni, std::vector<std::string>{"Perde"});
}

TEST_F(Panels, FinalDisplayShowsThePlaceAndItsWords) {
    online();
    admit(5);
    ASSERT_TRUE(drain());
    struct Case {
        int seat;
        int posizione;
        pig::texts::TextLine parole;
    };
    // Places 4 and 7 share the same words, so only the number in front tells them apart. The seats
    // run from 0 to 4 and the totals from 90 to 94, so a display that lands on the wrong panel is
    // noticed.
    const Case cases[] = {{0, 1, lines::place_1},
                          {1, 2, lines::place_2},
                          {2, 3, lines::place_3},
                          {3, 4, lines::place_4_or_later},
                          {4, 7, lines::place_4_or_later}};
    for (const Case& c : cases)
        gm->punti_giocatore_finale("x", static_cast<std::uint8_t>(c.seat),
                                   static_cast<std::uint8_t>(90 + c.seat), false,
                                   static_cast<std::uint8_t>(c.posizione));
    ASSERT_TRUE(drain());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posizione);
        EXPECT_EQ(panel(c.seat).testo_azione->text, std::to_string(c.posizione) + riga(c.parole));
        EXPECT_EQ(panel(c.seat).testo_totale->text, std::to_string(90 + c.seat));
        EXPECT_EQ(panel(c.seat).testo_nome->text.find('*'), std::string::npos);
    }
}

TEST_F(Panels, ARemovedNameStaysStruckThrough) {
    online();
    admit(2);
    // Gives Bruno the marker first, so the plain name expected at the end also shows that the
    // final display drops the star.
    gm->turno(1, true);
    gm->rimosso(Pig::motivo_rimozione::rimosso_per_Abbandono, "Bruno", 1);
    ASSERT_TRUE(drain());
    EXPECT_TRUE(panel(1).testo_nome->strikethrough);
    EXPECT_FALSE(panel(0).testo_nome->strikethrough);
    // The final ranking says not abandoned: the name stays struck through all the same.
    gm->punti_giocatore_finale("Bruno", 1, 10, false, 2);
    // Drained a second time so that the final display, which passes false for abandoned, has had
    // its chance to undo the strike-through.
    ASSERT_TRUE(drain());
    EXPECT_TRUE(panel(1).testo_nome->strikethrough);
    EXPECT_EQ(panel(1).testo_nome->text, "Bruno");
}

TEST_F(Panels, PlaceZeroLosesOnlyItsOwnDisplay) {
    online();
    admit(2);
    ASSERT_TRUE(drain());
    // No words exist for place 0, so this display fails when it runs. Bruno's is queued behind it
    // to show that the failure neither blocks nor drops the next action.
    gm->punti_giocatore_finale("Anna", 0, 5, false, 0);
    gm->punti_giocatore_finale("Bruno", 1, 7, false, 1);
    ASSERT_TRUE(drain()) << "the list goes on";
    EXPECT_FALSE(errori.empty()) << "the failed lookup is logged";
    EXPECT_EQ(panel(1).testo_azione->text, "1" + riga(lines::place_1));
}

TEST_F(Panels, OutcomeTexts) {
    online();
    struct Case {
        Stato_Vittoria v;
        std::optional<pig::texts::TextLine> riga;  // none: empty
    };
    // A defeat by abandonment has no text, just like no outcome at all, while a win by abandonment
    // has its own.
    const Case cases[] = {{Stato_Vittoria::none, std::nullopt},
                          {Stato_Vittoria::vinto, lines::outcome_won},
                          {Stato_Vittoria::perso, lines::outcome_lost},
                          {Stato_Vittoria::pareggiato, lines::outcome_draw},
                          {Stato_Vittoria::vinto_per_Abbandono, lines::outcome_won_by_abandon},
                          {Stato_Vittoria::perso_per_Abbandono, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.v));
        // c.riga is the optional line of the case; riga() is the fixture's function that reads its
        // text.
        const std::string expected = c.riga ? riga(*c.riga) : "";
        EXPECT_EQ(Utili::StatoVittoria2Stringa(c.v), expected);
        if (c.riga) {
            // Without this, a text that failed to load would be empty on both sides and the
            // comparison above would still pass.
            EXPECT_FALSE(expected.empty());
        }
    }
}

// Each display carries its own copy of the record: a refresh all but the place, the final
// display all but the action and the seats; later changes of the record reach neither.
TEST_F(Panels, DisplaysCarryTheirOwnCopyOfTheRecord) {
    online();
    admit(2);
    ASSERT_TRUE(drain());
    // A reference into the map, so the assignments below change the live record. Writing the
    // fields directly appends nothing, unlike the setters; only show() and showFinale2() add
    // actions, as the two size checks confirm.
    DatoGiocatore& d = gm->giocatori.at(1);
    d.valore_mano = 7;
    d.valore_totale = 33;
    d.azione = Pig::Azione::Tira;
    d.rimosso = true;
    d.posizione = 2;
    d.colore = Colore::rosso();
    d.turno = 0;
    d.show();
    d.showFinale2();
    // The list was idle: the refresh is running, the final display waits behind it.
    ASSERT_EQ(lista().azioni_in_movimento.size(), 1u);
    ASSERT_EQ(lista().animazioni_da_fare.size(), 1u);
    // These pointers look into actions the list still owns, so no frame may run from here on: a
    // finished action could leave the list.
    const auto* show = dynamic_cast<const Show*>(lista().azioni_in_movimento.front().get());
    const auto* finale = dynamic_cast<const ShowFinale*>(lista().animazioni_da_fare.front().get());
    ASSERT_NE(show, nullptr);
    ASSERT_NE(finale, nullptr);
    // Changed after both actions were made. They must still hold 33 and "Bruno", not 90 and
    // "Altro".
    d.valore_totale = 90;
    d.nome = "Altro";
    // The panel is the one thing both share with the record: each copy refers to the same
    // contestant panel.
    for (const auto* v : {&show->concorrente, &finale->concorrente}) EXPECT_EQ(*v, d.concorrente);
    EXPECT_EQ(show->nome, "Bruno");
    EXPECT_EQ(finale->nome, "Bruno");
    EXPECT_EQ(show->valore_mano, 7);
    EXPECT_EQ(finale->valore_mano, 7);
    EXPECT_EQ(show->valore_totale, 33);
    EXPECT_EQ(finale->valore_totale, 33);
    EXPECT_TRUE(show->rimosso);
    EXPECT_TRUE(finale->rimosso);
    EXPECT_EQ(show->colore, Colore::rosso());
    EXPECT_EQ(finale->colore, Colore::rosso());
    EXPECT_EQ(show->azione, Pig::Azione::Tira);
    EXPECT_EQ(show->turno, 0);
    EXPECT_EQ(show->turno_gioco, 1);
    // The record held 2 when show() was called, so the 0 proves that the place is left out on
    // purpose.
    EXPECT_EQ(show->posizione, 0) << "a refresh carries no place";
    EXPECT_EQ(finale->posizione, 2);
    EXPECT_EQ(finale->azione, Pig::Azione::None) << "not used by the final display";
    // The record's turn was 0, so -1 shows that the field was left unset; the same goes for the
    // seat below, which the refresh carries as 1.
    EXPECT_EQ(finale->turno, -1);
    EXPECT_EQ(finale->turno_gioco, 0);
}

TEST_F(Panels, RecordSettersAppendARefreshEach) {
    online();
    admit(1);
    ASSERT_TRUE(drain());
    DatoGiocatore& d = gm->giocatori.at(0);
    // pending() counts running and waiting actions together, so the difference is right whether or
    // not the first refresh has already started.
    const std::size_t before = pending();
    d.setvalore_mano(12);
    d.setvalore_totale(30);
    d.setvalore_azione(Pig::Azione::Tiene);
    // The turn given is this panel's own seat, which is what puts the star before the name.
    d.setvalore_turno(0);
    d.setvalore_rimosso(true);
    d.setColore(Colore::nero());
    d.set_posizione(3);
    // Seven calls, six refreshes: a new place stays unseen until a final display is asked for.
    EXPECT_EQ(pending(), before + 6) << "set_posizione appends nothing";
    ASSERT_TRUE(drain());
    EXPECT_EQ(nome(0), "*Anna");
    EXPECT_EQ(panel(0).testo_mano->text, "12");
    EXPECT_EQ(panel(0).testo_totale->text, "30");
    EXPECT_EQ(panel(0).testo_azione->text, riga(lines::action_hold));
    EXPECT_TRUE(panel(0).testo_nome->strikethrough);
    // Seat 0 is the local player and would be red; the colour set on the record wins.
    EXPECT_EQ(panel(0).testo_nome->color, Color::black());
}

}  // namespace
}  // namespace match_test
