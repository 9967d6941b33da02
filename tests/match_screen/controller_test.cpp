// The match screen controller fed with events as the online match commands send them: the
// buttons and their lock, the pacing of what each event shows, the end sequence and restart.
#include "fixture.hpp"

namespace match_test {
namespace {

// Starts each test online with two players admitted. The gm calls only queue what is to be shown,
// and drain, seconds and frames let time pass so that it plays. A test that needs the admission
// out of the way drains before it sends its own events.
struct Controller : SceneFixture {
    Controller() {
        online();
        admit(2);
    }
    bool locked() const { return gm->tasti_bloccati; }
    // The local player's turn begins and the banner is tapped away.
    void my_turn() {
        // A failed ASSERT only returns from this helper, and the calling test carries on. The
        // steps are in a fixed order: the turn event raises the banner, the queue then stands
        // still until the tap, and the buttons unlock only after the rest has drained.
        gm->valore_mano(0, 0);
        gm->turno(0, true);
        ASSERT_TRUE(drain(1.0f) == false) << "waits for the tap";
        ASSERT_TRUE(banner().active_self());
        tap();
        ASSERT_TRUE(drain());
        ASSERT_FALSE(locked());
    }
};

TEST_F(Controller, AnEventForAnUnknownSeatFailsBeforeAppending) {
    ASSERT_TRUE(drain());
    const std::size_t before = pending();
    // Only seats 0 and 1 exist, so 5 is unknown to each of these calls. The seat must be checked
    // before anything is queued, or the event would fail later, in the middle of being shown.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"valore_mano", [&] { gm->valore_mano(1, 5); }},
        {"valore_totale", [&] { gm->valore_totale(1, 5); }},
        {"valore_azione", [&] { gm->valore_azione(Pig::Azione::Perde, 5); }},
        {"rimosso", [&] { gm->rimosso(Pig::motivo_rimozione::rimosso_per_Abbandono, "x", 5); }},
        {"tuo_turno_di_gioco", [&] { gm->tuo_turno_di_gioco(5); }},
        {"punti_giocatore_finale", [&] { gm->punti_giocatore_finale("x", 5, 1, false, 1); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_THROW(call(), std::out_of_range) << name;
        EXPECT_EQ(pending(), before) << name;
    }
    EXPECT_TRUE(suoni.empty());
}

TEST_F(Controller, AtTheStartOfItsTurnTheButtonsWaitForTheBannerTap) {
    ASSERT_TRUE(drain());
    EXPECT_TRUE(locked());
    EXPECT_FALSE(roll_button().interactable);
    gm->valore_mano(0, 0);
    gm->turno(0, true);
    // Time alone does not get past the banner: after two seconds it is still up and the buttons
    // are still locked.
    seconds(2.0f);
    EXPECT_TRUE(banner().active_self());
    EXPECT_TRUE(locked()) << "still locked behind the banner";
    EXPECT_EQ(suoni, std::vector<std::string>{"Din"});
    roll_button().click();
    EXPECT_EQ(cmd.rolls, 0) << "a locked button sends nothing";
    tap();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(banner().active_self());
    EXPECT_FALSE(locked());
    EXPECT_TRUE(roll_button().interactable);
    EXPECT_TRUE(hold_button().interactable);
}

TEST_F(Controller, AfterARollOfTwoToSixTheButtonsUnlockWithoutABanner) {
    my_turn();
    roll_button().click();
    EXPECT_EQ(cmd.rolls, 1);
    EXPECT_TRUE(locked());
    // Everything a roll causes arrives in one burst, before the die has been shown. The false
    // given to turno says that the same player goes on, so no banner comes up and no tap is
    // needed.
    gm->valore_rotolo_dado({2, 6}, 0);
    gm->valore_dado(4, 0);
    gm->valore_mano(4, 0);
    gm->valore_azione(Pig::Azione::Tira, 0);
    gm->turno(0, false);
    // The last event is already queued, yet the lock holds, because the queue is played at the
    // pace of the animation and not on arrival.
    seconds(0.5f);
    EXPECT_TRUE(locked()) << "not before the die animation has run";
    ASSERT_TRUE(drain());
    EXPECT_FALSE(locked());
    EXPECT_FALSE(banner().active_self());
    EXPECT_EQ(die_sprite(), "Dadi/4");
    EXPECT_EQ(panel(0).testo_mano->text, "4");
    EXPECT_EQ(panel(0).testo_azione->text, riga(lines::action_roll));
}

TEST_F(Controller, PressingRollTwiceSendsOneRoll) {
    my_turn();
    // Drops the sound of the turn's start, so that the list below holds only what the clicks
    // cause.
    suoni.clear();
    roll_button().click();
    // The first click has locked the buttons before any answer arrives, so this click and the one
    // on hold are both ignored.
    roll_button().click();
    hold_button().click();
    EXPECT_EQ(cmd.rolls, 1);
    EXPECT_EQ(cmd.holds, 0);
    EXPECT_EQ(suoni, std::vector<std::string>{"Lancia"}) << "the roll sound plays at once";
    EXPECT_FALSE(gm->dado->interrompi_c) << "the die spins at once";
}

TEST_F(Controller, AFailedRollIsLoggedAndTheButtonsLockAllTheSame) {
    my_turn();
    cmd.fail = true;
    // The failure is caught inside roll and written to the error log. The attempt still counts as
    // one roll, and the lock stays on as after a successful one.
    EXPECT_NO_THROW(gm->roll());
    EXPECT_TRUE(locked());
    EXPECT_EQ(cmd.rolls, 1);
    ASSERT_FALSE(errori.empty());
    EXPECT_NE(errori.back().find("send failed"), std::string::npos);
}

TEST_F(Controller, ARollOfOneShowsTheLossThenTheOtherTurn) {
    my_turn();
    gm->roll();
    // The sound of the press itself is removed here, so the "Lancia" expected below comes from the
    // events being shown.
    suoni.clear();
    // What the engine sends for a roll of 1, then the next seat's turn start.
    gm->valore_rotolo_dado({3, 5}, 0);
    gm->valore_dado(1, 0);
    gm->valore_mano(0, 0);
    gm->valore_azione(Pig::Azione::Perde, 0);
    gm->valore_mano(0, 1);
    gm->turno(1, true);
    // The queue empties without a tap, since the turn that starts belongs to the other seat and
    // puts up no banner to wait for.
    ASSERT_TRUE(drain());
    EXPECT_EQ(die_sprite(), "Dadi/1");
    EXPECT_EQ(panel(0).testo_mano->text, "0");
    EXPECT_EQ(panel(0).testo_azione->text, riga(lines::action_turn_lost));
    EXPECT_EQ(suoni, (std::vector<std::string>{"Lancia", "Perde"}));
    // The star in front of the name marks the player whose turn it is.
    EXPECT_EQ(nome(1), "*Bruno");
    EXPECT_TRUE(locked()) << "not the local player's turn";
}

TEST_F(Controller, AHoldThatTakesTheLeadSoundsTwiceThenTheHorn) {
    my_turn();
    suoni.clear();
    hold_button().click();
    EXPECT_EQ(cmd.holds, 1);
    EXPECT_TRUE(locked());
    gm->valore_azione(Pig::Azione::Tiene, 0);
    gm->supero();
    gm->valore_totale(20, 0);
    ASSERT_TRUE(drain());
    // The list was cleared before the click, so it covers the click and the three events after it.
    // The horn comes last, once the hold has been heard.
    EXPECT_EQ(suoni, (std::vector<std::string>{"Tiene", "Tiene", "Clackson"}));
    EXPECT_EQ(panel(0).testo_totale->text, "20");
}

TEST_F(Controller, TheEndShowsTheBoardWaitsForATapAndRestarts) {
    ASSERT_TRUE(drain());
    std::vector<std::string> adverts;
    pig::services::MainAds::questo->allaApertura.subscribe([&] { adverts.emplace_back("open"); });
    const auto panels_before = e.find("Punteggi")->children().size();
    gm->punti_giocatore_finale("Anna", 0, 100, false, 1);
    gm->punti_giocatore_finale("Bruno", 1, 40, false, 2);
    gm->risultato1(Stato_Vittoria::vinto);
    // Long enough to reach the results board, where the sequence stops. The advert and the
    // session's next choice must both still be waiting for the tap.
    seconds(3.0f);
    EXPECT_EQ(suoni, std::vector<std::string>{"Vince"});
    EXPECT_TRUE(board().active_self());
    EXPECT_EQ(board_text(), riga(lines::outcome_won));
    EXPECT_EQ(ultima_azione(), riga(lines::match_result));
    EXPECT_EQ(panel(0).testo_azione->text, "1" + riga(lines::place_1));
    EXPECT_TRUE(adverts.empty());
    EXPECT_EQ(session->aperture, 0);

    tap();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(board().active_self());
    EXPECT_EQ(adverts.size(), 1u) << "an interstitial is asked for";
    EXPECT_EQ(ultima_azione(), riga(lines::match_restarted));
    EXPECT_EQ(session->aperture, 1) << "online the session opens the next choice";
    EXPECT_FLOAT_EQ(gm->concorrente_posizione, -100);
    // The panels are counted after one more frame, by which time the two belonging to the finished
    // match must have gone.
    frames(1);
    EXPECT_EQ(e.find("Punteggi")->children().size(), panels_before - 2)
        << "the old panels are gone";
}

TEST_F(Controller, TheUserNameGoesToBothLabelsAndTheOptionsAreSaved) {
    auto& label = e.find("Partita")->add_child("SessionName").add<Label>();
    session->label = label;
    // Removing the key first means that it can only be there afterwards if setting the name stored
    // the options.
    settings().delete_key("sfondo");
    gm->setta_nome_utente("Zoe");
    EXPECT_EQ(gm->nome_utente, "Zoe");
    EXPECT_EQ(gm->nome_utente_text->text, "Zoe");
    EXPECT_EQ(label.text, "Zoe");
    EXPECT_TRUE(settings().has_key("sfondo")) << "the options were stored";
}

TEST_F(Controller, FinePartitaDropsTheHandleAndLocks) {
    my_turn();
    gm->fine_partita();
    // The handle is cleared and the lock is set, so the click that follows has to do nothing
    // instead of calling through a null pointer.
    EXPECT_EQ(gm->giocatore_pig, nullptr);
    EXPECT_TRUE(locked());
    roll_button().click();
    EXPECT_EQ(cmd.rolls, 0);
}

TEST_F(Controller, ANewMatchReplacesTheRecords) {
    ASSERT_TRUE(drain());
    FakeCmd other;
    gm->inizia_partita(&other, nullptr);
    // The old players must be gone before new ones join: seat 0 is given out again below, and the
    // turn order may then hold only that seat.
    EXPECT_TRUE(gm->giocatori.empty());
    EXPECT_EQ(gm->giocatore_pig, &other);
    gm->giocatore_f("Carla", 0);
    EXPECT_EQ(gm->giocatori.size(), 1u);
    EXPECT_EQ(gm->ordine_giocatori(), std::vector<std::int32_t>{0});
}

}  // namespace
}  // namespace match_test
