// The session controller's own operations: the kinds of match and rooms, the counts kept
// across screens, the one protocol object, the guest sign-up, tournaments, invitation codes,
// the match choice, and what is left when a controller goes.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "session/codice_invito.hpp"
#include "session/comportamenti.hpp"

namespace session_test {
namespace {

// ---- kinds of match and rooms

struct CasoVista {
    const char* nome;
    // Receives the running fixture as an argument, because the parameters are built before any
    // fixture or controller exists.
    std::function<void(SessionFixture&)> azione;
    bool principale, scatto;  // still visible afterwards
    // The commands expected at the server, each written as two hexadecimal bytes, in the order
    // sent. An empty list means that nothing may be sent.
    std::vector<std::string> richieste;
};

// Runs one action on a started controller, then checks both panels and the commands, so a panel
// that changes without its message is caught as well.
class Viste : public SessionFixture, public ::testing::WithParamInterface<CasoVista> {};

TEST_P(Viste, HideThePanelsAndTellTheServer) {
    const CasoVista& c = GetParam();
    avvia();
    c.azione(*this);
    // Needed by the cases that only add or destroy a component: their work is done by the engine
    // during this frame, not by the action itself.
    frames(1);
    EXPECT_EQ(visibile(pc->principale), c.principale);
    EXPECT_EQ(visibile(pc->scatto), c.scatto);
    EXPECT_EQ(comandi(), c.richieste);
}

// Adds a behaviour to a new object and calls nothing on it, so whatever follows is done by the
// behaviour when the engine runs it. Each instance has the signature of azione and can stand in
// the table without a lambda.
template <class B>
void panel_with(SessionFixture& f) {
    f.e.create_object("pannello").add<B>();
}

// AnnullaTutto with Scatto only switches the panels and sends nothing; it is ScattoComando that
// also asks for the room with "01 1D". The last case leaves both panels visible, as EsceDaScatto
// sends its message when destroyed and hides nothing.
INSTANTIATE_TEST_SUITE_P(
    AnnullaTutto, Viste,
    ::testing::Values(
        // The main view leaves the Scatto room even when the player was not in one.
        CasoVista{"Principale",
                  [](auto& f) { f.pc->AnnullaTutto(tipo_partita::Principale); },
                  true,
                  false,
                  {"01 1E"}},
        CasoVista{
            "Scatto", [](auto& f) { f.pc->AnnullaTutto(tipo_partita::Scatto); }, false, true, {}},
        CasoVista{"Torneo",
                  [](auto& f) { f.pc->AnnullaTutto(tipo_partita::Torneo); },
                  false,
                  false,
                  {"01 1E"}},
        CasoVista{"Invito",
                  [](auto& f) { f.pc->AnnullaTutto(tipo_partita::Invito); },
                  false,
                  false,
                  {"01 1E"}},
        CasoVista{"None",
                  [](auto& f) { f.pc->AnnullaTutto(tipo_partita::None); },
                  false,
                  false,
                  {"01 1E"}},
        CasoVista{"EntraInPrincipale", panel_with<EntraInPrincipale>, true, false, {"01 1E"}},
        CasoVista{"EntraInTorneo", panel_with<EntraInTorneo>, false, false, {"01 1E"}},
        CasoVista{"ScattoComando", panel_with<ScattoComando>, false, true, {"01 1D"}},
        CasoVista{"EsceDaScatto_destroyed",
                  [](auto& f) {
                      // The component gets a frame of life before it is destroyed, so the case
                      // covers one that was running.
                      GameObject& o = f.e.create_object("pannello");
                      o.add<EsceDaScatto>();
                      f.frames(1);
                      f.e.destroy(o);
                  },
                  true,
                  true,
                  {"01 1E"}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(SessionFixture, TheMultiplayerScreenOpensOnTheScattoRoomWhenANotificationAskedForIt) {
    avvia();
    // The request is kept in the protocol object, which outlives the controller destroyed on the
    // next line, and so reaches the controller of the next screen.
    comm().scattoAutomatico = true;
    e.destroy(pc->game_object());
    frames(1);
    pc = &controller();
    // Set before the controller's first frame, in which the flag is looked at.
    pc->multiplayer_ = true;
    frames(1);
    EXPECT_FALSE(visibile(pc->principale));
    EXPECT_TRUE(visibile(pc->scatto));
    // The request is used up once served; otherwise each later multiplayer screen would open on
    // the room too.
    EXPECT_FALSE(comm().scattoAutomatico);
}

// ---- the protocol object and the counts across screens

TEST_F(SessionFixture, ALaterControllerSharesTheProtocolObjectAndShowsTheLastCounts) {
    // Two things must survive a change of screen: the single protocol object and the last counts
    // received. The first controller receives 12 and 3 and is destroyed; the second is given no
    // counts and must still show them.
    avvia();
    pig::protocol::Comunicazione* primo = &comm();
    EXPECT_EQ(pig::protocol::Comunicazione::attuale.load(), primo);
    EXPECT_EQ(pc->comunicazione2, primo);
    pc->numeroGiocatoriScatto(12);
    pc->numeroConnessioniAttive(3);
    e.destroy(pc->game_object());
    frames(1);

    auto& dopo = controller("Altra");
    dopo.porta = 2;  // another address would not make another object
    frames(1);
    EXPECT_EQ(&comm(), primo);
    // The object keeps the port it was made with, 1, although the new controller asks for 2.
    EXPECT_EQ(comm().porta(), 1);
    EXPECT_EQ(dopo.comunicazione2, primo);
    // The static handle to the current controller moves on to the newest one.
    EXPECT_EQ(ParametriComunicazioneBase::questoBase.get(), &dopo);
    EXPECT_EQ(dopo.tx_numeroGiocatoriScatto->text, "12 " + riga(lines::online_quick_rooms));
    EXPECT_EQ(dopo.tx_numeroConnessioniAttive->text, "3 " + riga(lines::online_connected));
}

// With no count received yet the labels show "0 " and their text, not an empty label.
TEST_F(SessionFixture, TheFirstControllerShowsZeroPlayers) {
    avvia();
    EXPECT_EQ(pc->tx_numeroGiocatoriScatto->text, "0 " + riga(lines::online_quick_rooms));
    EXPECT_EQ(pc->tx_numeroConnessioniAttive->text, "0 " + riga(lines::online_connected));
}

// ---- what is left when a controller goes

TEST_F(SessionFixture, AControllerThatGoesLeavesNothingThatReachesIt) {
    avvia();
    ListaAmici::aggiungiAmico(42, "Bea", false, Stato::attivo, false);
    // Kept only as an address to compare with; the object behind it is gone after the next frame.
    const ParametriComunicazioneBase* vecchio = pc;
    e.destroy(pc->game_object());
    frames(1);
    EXPECT_FALSE(ParametriComunicazioneBase::questoBase);
    // A sign still held by the old controller would be tied to a pointer that no longer leads
    // anywhere.
    EXPECT_FALSE(pig::session::condiviso().cartello.occupato_da(vecchio));

    // What the protocol would deliver now is dropped at the missing controller or screen.
    ricevi({1, 2}, {i32(5)});
    ricevi({1, 11}, {u64(42)});
    ricevi({1, 22}, {u64(42), testo("0"), testo("tok")});
    ricevi({2, 6}, {byte(4), byte(1)});
    ricevi({2, 15}, {});
    // The connect thread's hooks and the reset find no controller.
    comm().connessione_in_corso();
    comm().connssione_effettuata();
    comm().reseted();
    // The first message above carried a count of 5. The stored count is still "0", so the message
    // was dropped whole and not half applied.
    EXPECT_EQ(ParametriComunicazioneBase::s_numeroConnessioniAttive, "0");
    // The second message was about friend 42, who was added as offline and must still be so.
    EXPECT_FALSE(ListaAmici::amici.at(42).online);
    EXPECT_TRUE(idle());

    // The next controller does not inherit a raised sign.
    auto& dopo = controller("Altra");
    // Frames pass before the check because the sign is brought up to date during a frame; checked
    // at once, a sign inherited from the old controller would go unnoticed.
    frames(2);
    EXPECT_FALSE(visibile(dopo.cartello_connessione_in_corso));
    comm().connessione_in_corso();
    frames(1);
    EXPECT_TRUE(visibile(dopo.cartello_connessione_in_corso));
}

// Only the flag is set, with no match screen at all, so the flag alone decides that a controller
// that goes sends "01 30".
TEST_F(SessionFixture, LeavingABegunMatchTellsTheServer) {
    avvia();
    pc->partita_cominciata = true;
    e.destroy(pc->game_object());
    frames(1);
    EXPECT_EQ(comandi(), std::vector<std::string>{"01 30"});
}

// The hooks run on the connect thread, so they only leave a flag, and the controller shows or
// hides the sign in its next frame. The check between the call and the frame proves that the call
// itself does not touch the panel.
TEST_F(SessionFixture, TheConnectingSignFollowsTheFlagAtTheNextFrame) {
    avvia();
    comm().connessione_in_corso();  // as the connect thread calls it
    EXPECT_FALSE(visibile(pc->cartello_connessione_in_corso));
    frames(1);
    EXPECT_TRUE(visibile(pc->cartello_connessione_in_corso));
    comm().connssione_effettuata();
    frames(1);
    EXPECT_FALSE(visibile(pc->cartello_connessione_in_corso));
}

// ---- the match screen

TEST_F(SessionFixture, TheMatchScreenLinkedAtStartPlaysThroughTheProtocol) {
    GameObject& partita = e.create_object("Partita");
    auto& g = partita.add<GiocatoreMain>();
    g.multiplayer = true;
    pc = &controller();
    pc->scenaLogin = true;  // no match choice to open
    // The two are linked in both directions before the first frame, so that the controller finds
    // the match screen when it starts.
    pc->giocatore_main = &g;
    g.parametriComunicazione = pc;
    frames(1);

    ricevi({2, 15}, {});
    // After this message the match screen plays through the protocol object itself.
    EXPECT_EQ(g.giocatore_pig, &comm());
    g.sblocca_pulsanti();
    g.roll();
    g.sblocca_pulsanti();
    pc->hold();
    // The roll is made on the match screen and the hold through the controller; both must arrive,
    // in this order.
    EXPECT_EQ(comandi(), (std::vector<std::string>{"02 02", "02 01"}));

    e.destroy(partita);
    frames(1);
    // The same die value is treated in two ways once the screen is gone. Coming from the protocol
    // it is dropped quietly, while a direct call to the controller throws OggettoAssente.
    ricevi({2, 6}, {byte(4), byte(0)});  // dropped: the screen is gone
    EXPECT_THROW(pc->valore_dado(4, 0), pig::protocol::OggettoAssente);
}

// A lost session takes its match along: the match screen goes back to the multiplayer screen,
// as the multiplayer screen itself does; the sign-in screen (even with a match screen) stays.
TEST_F(SessionFixture, ALostSessionLeavesTheMatchScreenForTheMultiplayerScreen) {
    struct Caso {
        bool con_partita;
        bool scenaLogin;
        bool multiplayer;
        bool va_al_multi;
    };
    // Being the sign-in screen outweighs having a match: the second case has both and stays. The
    // third has neither a match nor the multiplayer screen, so it has nowhere to go back to and
    // stays too.
    for (const Caso c : {Caso{true, false, false, true}, Caso{true, true, false, false},
                         Caso{false, false, false, false}, Caso{false, false, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "match screen " << c.con_partita << ", sign-in "
                                          << c.scenaLogin << ", multiplayer " << c.multiplayer);
        // Each case begins in scene 2, so a final 2 means that it stayed and a 4 that it moved.
        e.load_scene_now(2);
        GameObject& partita = e.create_object("Partita");
        auto& g = partita.add<GiocatoreMain>();
        g.multiplayer = true;
        pc = &controller();
        pc->scenaLogin = c.scenaLogin;
        pc->multiplayer_ = c.multiplayer;
        // The match object exists in all the cases; only this link tells the controller that it
        // has a match screen.
        if (c.con_partita) {
            pc->giocatore_main = &g;
            g.parametriComunicazione = pc;
        }
        frames(1);
        // Only asks for the change of scene, which is seen after the next frame.
        comm().reseted();
        frames(1);
        EXPECT_EQ(e.scene_index(), c.va_al_multi ? 4 : 2);
    }
}

// ---- the guest sign-up

struct CasoGuest {
    const char* nome;
    bool sceltaBase;
    int scena;  // asked for after the cancel; -1 none
    // Started by the identity store's guest button (which on the base screen also goes to the
    // first screen, so there the window is opened directly).
    bool dal_bottone;
};

class AnnullaGuest : public SessionFixture, public ::testing::WithParamInterface<CasoGuest> {};

// Cancelling the name window undoes the guest sign-in only on the base screen, where it also opens
// scene 1. Elsewhere the player stays a guest in the same scene.
TEST_P(AnnullaGuest, SignsOutOnlyOnTheBaseScreen) {
    const CasoGuest& c = GetParam();
    pc = &controller();
    pc->sceltaBase_ = c.sceltaBase;
    frames(1);
    DatiOnline::LoginGuest();
    if (c.dal_bottone) {
        DatiOnline::GiocoLoggatoGuest();
    } else {
        pc->login_guest();
    }
    // Gives the name window time to open before it is used.
    seconds(1);
    ASSERT_TRUE(pc->sceltaNome->game_object().active_self());
    EXPECT_TRUE(visibile(pc->pannello_visualizza_attesa_connessione));
    // Taken before the cancel, so that "no change" is judged against the scene the window was open
    // in.
    const int gia = e.scene_index();

    pc->sceltaNome->sceltaNomeAnnulla();
    frames(1);
    EXPECT_EQ(e.scene_index(), c.scena < 0 ? gia : c.scena);
    // LoginGuest above made the player a guest; 0 here means that the cancel took it back.
    EXPECT_EQ(DatiOnline::giocoGuest, c.sceltaBase ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(LoginGuest, AnnullaGuest,
                         ::testing::Values(CasoGuest{"base", true, 1, false},
                                           CasoGuest{"other", false, -1, false},
                                           CasoGuest{"other_from_the_button", false, -1, true}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(SessionFixture, AGuestNameGoesToTheServerAsTyped) {
    avvia();
    pc->login_guest();
    seconds(1);
    // Spaces at both ends and a letter outside ASCII: trimming or changing the encoding would show
    // up in the parameter below.
    pc->sceltaNome->settaNome("  Zoë  ");
    pc->sceltaNome->sceltaNomeOK();
    EXPECT_EQ(DatiOnline::giocoGuest, 1);
    // The player counts as signed in at once, before any answer from the server.
    EXPECT_EQ(DatiOnline::settato, 1);
    EXPECT_EQ(DatiOnline::nome_utente, "  Zoë  ");
    // The local variable hides the method of the same name, hence the explicit this.
    const auto inviati = this->inviati();
    // The name travels in the third command, "01 26", as its first parameter.
    ASSERT_EQ(comandi(), (std::vector<std::string>{"01 21", "01 1F", "01 26"}));
    EXPECT_EQ(inviati[2].params.at(0), testo("  Zoë  "));
    seconds(1);
    // While the server's answer is awaited the message has no OK, so the player cannot dismiss it.
    EXPECT_EQ(pc->msg_text->text, riga(lines::multi_waiting_sign_in));
    EXPECT_TRUE(visibile(pc->msg_go));
    EXPECT_FALSE(visibile(pc->msg_ok));
}

TEST_F(SessionFixture, AChosenNameGoesToTheServerAsTyped) {
    avvia();
    pc->sign_up_required();
    seconds(1);
    // Even an empty name is passed on unchecked by the controller. It goes out as "01 27", not as
    // the "01 26" of a guest.
    pc->sceltaNome->settaNome("");
    pc->sceltaNome->sceltaNomeOK();
    ASSERT_EQ(comandi(), std::vector<std::string>{"01 27"});
    EXPECT_EQ(inviati()[0].params.at(0), testo(""));
}

// ---- tournaments

TEST_F(SessionFixture, TheTournamentTextNamesThePlaceFromOneOn) {
    // Place 0 means no place, and the text ends after the opening line. Places with a line of
    // their own use it, as 2 does; from 4 on they share one. So 7 gives the opening, "your place",
    // " 7 " and the shared ending.
    avvia();
    const std::string fine = riga(lines::tournament_over);
    EXPECT_EQ(ParametriComunicazioneBase::testo_fine_torneo(0), fine);
    EXPECT_EQ(ParametriComunicazioneBase::testo_fine_torneo(7),
              fine + riga(lines::tournament_your_place) + " 7 " +
                  riga(lines::tournament_place_4_or_later));
    EXPECT_EQ(ParametriComunicazioneBase::testo_fine_torneo(2),
              fine + riga(lines::tournament_your_place) + " 2 " + riga(lines::tournament_place_2));
}

TEST_F(SessionFixture, TheEndOfATournamentWaitsThreeSecondsAndATapThenOpensTheChoice) {
    avvia();
    pc->in_torneo = true;
    pc->fine_torneo(0);
    // The flag falls at once, not after the message has been read.
    EXPECT_FALSE(pc->in_torneo);
    seconds(1);
    EXPECT_EQ(pc->msg_text->text, riga(lines::tournament_over));
    EXPECT_TRUE(visibile(pc->msg_ok));
    // Made one second in. If taps were remembered, this one would close the message as soon as the
    // three seconds were over, and the check below would fail.
    tap();  // too early: the three seconds have not passed
    seconds(3);
    EXPECT_TRUE(visibile(pc->msg_go));
    // Four seconds have passed by now, so this tap counts.
    tap();
    frames(2);
    EXPECT_FALSE(visibile(pc->msg_go));
    EXPECT_TRUE(idle());
}

// ---- the choice of a match

TEST_F(SessionFixture, DuringATournamentTheChoiceShowsTheTournamentAndHidesThePlayObjects) {
    pc = &controller();
    GameObject& gioco = e.create_object("gioco");
    GameObject& fuori = e.create_object("fuori");
    fuori.set_active(false);
    // The flag beside each object is its active state while the choice is open, and a started
    // match applies the opposite. So gioco with false is hidden by the choice and comes back with
    // the match, while fuori with true does the reverse.
    pc->oggettiInGioco = {{&gioco, false}, {&fuori, true}};
    pc->in_torneo = true;
    GameObject& partita = e.create_object("Partita");
    auto& g = partita.add<GiocatoreMain>();
    g.multiplayer = true;
    g.parametriComunicazione = pc;
    g.cartellone = &partita.add_child("cartellone");
    pc->giocatore_main = &g;
    frames(1);
    // Hidden by hand first, so that finding it visible later proves that apri_scelta_partita
    // showed it.
    pc->sceltaPartita_base->set_active(false);
    pc->apri_scelta_partita();
    seconds(0.5f);
    EXPECT_TRUE(visibile(pc->sceltaPartita_base));
    EXPECT_TRUE(visibile(pc->torneo));
    EXPECT_FALSE(gioco.active_self());
    EXPECT_TRUE(fuori.active_self());

    pc->start_partita();
    // The board is hidden inside the call, while the panels need the half second that follows.
    EXPECT_FALSE(g.cartellone->active_self());  // at once
    seconds(0.5f);
    EXPECT_FALSE(visibile(pc->sceltaPartita_base));
    EXPECT_TRUE(gioco.active_self());
    EXPECT_FALSE(fuori.active_self());

    // Once a match has started, a request to open the choice is ignored.
    pc->partita_iniziata = true;
    pc->sceltaPartita_base->set_active(false);
    pc->apri_scelta_partita();
    seconds(0.5f);
    EXPECT_FALSE(visibile(pc->sceltaPartita_base));
}

// The base screen has no choice panel to open, so the same call loads scene 2 instead.
TEST_F(SessionFixture, OnTheBaseScreenTheChoiceIsTheFirstScreen) {
    pc = &controller();
    pc->sceltaBase_ = true;
    frames(1);
    pc->apri_scelta_partita();
    frames(1);
    EXPECT_EQ(e.scene_index(), 2);
}

// ---- invitations

struct CasoCodice {
    const char* nome;
    std::string codice;
    bool valido;
};

class Codici : public SessionFixture, public ::testing::WithParamInterface<CasoCodice> {};

// The check is tried alone first, then through the controller, so the two cannot drift apart
// without a failure.
TEST_P(Codici, AreSentAsTypedOrRefusedWithAMessage) {
    const CasoCodice& c = GetParam();
    EXPECT_EQ(pig::session::codice_invito_valido(c.codice), c.valido);
    avvia();
    InputField& campo = e.create_object("campo").add<InputField>();
    campo.text = c.codice;
    // Both buttons read the same field. They share the command "01 20" and differ only in the word
    // put before the code, CREATE or ADD.
    pc->creaInvito(campo);
    pc->accettaInvito(campo);
    seconds(1);
    if (c.valido) {
        ASSERT_EQ(comandi(), (std::vector<std::string>{"01 20", "01 20"}));
        // Compared with the raw text, so spaces around the code are sent along: "  pippo " becomes
        // "CREATE:  pippo ".
        EXPECT_EQ(inviati()[0].params.at(0), testo("CREATE:" + c.codice));
        EXPECT_EQ(inviati()[1].params.at(0), testo("ADD:" + c.codice));
        EXPECT_FALSE(visibile(pc->msg_go));
    } else {
        // A refused code must not reach the server by either button.
        EXPECT_TRUE(comandi().empty());
        EXPECT_EQ(pc->msg_text->text, LeggiTesti::leggiRiga("Multi", 47));
        EXPECT_TRUE(visibile(pc->msg_go));
    }
}

// The limit is 20 characters, not bytes: ten x and ten è make 20 characters in 30 bytes and pass,
// while 21 x fail. Spaces alone count as empty. A tab is refused as a control character, and \xC3
// followed by p is not a complete UTF-8 sequence.
INSTANTIATE_TEST_SUITE_P(
    Invito, Codici,
    ::testing::Values(CasoCodice{"plain", "pippo", true},
                      CasoCodice{"twenty", std::string(20, 'x'), true},
                      CasoCodice{"accents_count_as_one", std::string(10, 'x') + "èèèèèèèèèè", true},
                      CasoCodice{"spaces_around", "  pippo ", true}, CasoCodice{"empty", "", false},
                      CasoCodice{"only_spaces", "   ", false},
                      CasoCodice{"twenty_one", std::string(21, 'x'), false},
                      CasoCodice{"control", "pi\tppo", false},
                      CasoCodice{"bad_utf8", "pi\xC3ppo", false}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(SessionFixture, AnAcceptedInvitationAnswersTheFriendAndOpensTheMatch) {
    avvia();
    ListaAmici::aggiungiAmico(42, "Bea", true, Stato::attivo, true);
    pc->VuoiGiocareCon(42, "0", "tok");
    seconds(1);
    pc->finestraConferma->confermaAnnulla();
    ASSERT_EQ(comandi(), std::vector<std::string>{"01 29"});
    // The third parameter is the answer, 0 for no. A refusal is sent as well, so the friend is not
    // left waiting.
    EXPECT_EQ(inviati()[0].params.at(2), byte(0));

    // Refusing does not silence the invitation: when the same one arrives again the player is
    // asked again.
    pc->VuoiGiocareCon(42, "0", "tok");
    seconds(1);
    pc->finestraConferma->confermaOK();
    const auto inviati = this->inviati();
    // The list still holds the refusal, so the acceptance is its second entry.
    ASSERT_EQ(inviati.size(), 2u);
    // The friend's id, the invitation's own text and its token go back unchanged around the
    // answer, now 1.
    EXPECT_EQ(inviati[1].params,
              (std::vector<pig::net::Bytes>{u64(42), testo("0"), byte(1), testo("tok")}));
    // The scene changes at the next frame, after the answer has been handed over for sending.
    frames(1);
    EXPECT_EQ(e.scene_index(), 8);
}

}  // namespace
}  // namespace session_test
