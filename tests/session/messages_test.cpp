// The controller's reaction to each group-1 message as the real protocol object delivers it:
// what changes on the screen's objects, in the identity store and the friends table, which
// scene is asked for, and which requests are queued.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "friends/lista_amici.hpp"

namespace session_test {
namespace {

using pig::net::Bytes;

// Parameters, setup and checks are functions because googletest generates the cases before any
// fixture exists. Run inside the test, they can use its engine, its controller and the texts that
// riga() reads.
struct Caso {
    const char* nome;
    // Group and number, in decimal; the test reads exactly the first two entries, so both must be
    // given.
    std::vector<std::uint8_t> cmd;
    std::function<std::vector<Bytes>()> params;
    std::function<void(SessionFixture&)> prima;  // may be empty
    std::function<void(SessionFixture&)> verifica;
    // Written as comandi() returns them, in hexadecimal: the request {1, 30} would be "01 1E". An
    // empty list is a check too, namely that the handling queued nothing.
    std::vector<std::string> richieste;  // queued by the handling, in order
};

// The id of the known friend; the cases for an unknown friend send 7 instead.
constexpr std::uint64_t kBea = 42;

// Bea starts offline and not free, so a message that turns either flag on makes a visible change.
void amica_bea(SessionFixture&) {
    ListaAmici::aggiungiAmico(kBea, "Bea", false, Stato::attivo, false);
}

// A list screen whose rows are an AmicoView with a name label and a presence icon.
void con_lista(SessionFixture& f) {
    // Needs `f.pc`, so it can run only after avvia(). The last frame lets the new list start
    // before a row is added or a message arrives.
    GameObject& root = f.e.create_object("amici");
    auto& l = root.add<ListaAmici>();
    l.contenitore = &root.add_child("contenitore");
    // Makes the row under the parent it is given and returns it; both widgets must be linked here,
    // because the tests read the icon through the AmicoView.
    l.modello = [](GameObject& parent) -> GameObject& {
        GameObject& row = parent.add_child("riga");
        auto& v = row.add<AmicoView>();
        v.text_nome = &row.add_child("nome").add<Label>();
        v.img_online = &row.add_child("icona").add<Image>();
        return row;
    };
    f.pc->listaAmici = &l;
    f.frames(1);
}

std::string icona_di(SessionFixture& f, std::uint64_t id) {
    // at() throws when the id has no row, so a row that was never added fails the case instead of
    // being created by the lookup.
    return f.pc->listaAmici->AmicoViews.at(id)->img_online->sprite;
}

std::vector<Caso> casi() {
    using P = std::vector<Bytes>;
    return {
        {"2 connected players",
         {1, 2},
         [] { return P{i32(5)}; },
         {},
         [](SessionFixture& f) {
             EXPECT_EQ(f.pc->tx_numeroConnessioniAttive->text,
                       "5 " + riga(lines::online_connected));
             // The static copy holds the bare number as text, without the words that the label
             // adds.
             EXPECT_EQ(ParametriComunicazioneBase::s_numeroConnessioniAttive, "5");
             // News on the handle; the panel stays closed.
             EXPECT_EQ(f.pc->messaggioGiocatoriOnline->maniglia->color,
                       MessaggioAScomparsa::kColoreNotizia);
             EXPECT_EQ(f.pc->messaggioGiocatoriOnline->stato, StatoApertura::chiuso);
         },
         {}},
        {"3 players in Scatto rooms",
         {1, 3},
         [] { return P{i32(12)}; },
         {},
         [](SessionFixture& f) {
             EXPECT_EQ(f.pc->tx_numeroGiocatoriScatto->text,
                       "12 " + riga(lines::online_quick_rooms));
             EXPECT_EQ(f.pc->messaggioGiocatoriOnline->maniglia->color,
                       MessaggioAScomparsa::kColoreNotizia);
         },
         {}},
        {"6 friend accepted",
         {1, 6},
         [] {
             return P{u64(kBea), byte(1)};
         },
         {},
         [](SessionFixture& f) { EXPECT_EQ(f.e.scene_index(), 8); },
         {}},
        {"6 friend refused",
         {1, 6},
         [] {
             // The second parameter decides: 1 in the case above leads to scene 8, while 0 asks
             // for no scene and the index stays at -1, its value before any switch.
             return P{u64(kBea), byte(0)};
         },
         {},
         [](SessionFixture& f) { EXPECT_EQ(f.e.scene_index(), -1); },
         {}},
        {"7 and 8 change nothing",
         {1, 7},
         [] {
             return P{u64(kBea), testo("x")};
         },
         {},
         [](SessionFixture& f) {
             // Two checks, since an empty action list alone would not rule out a scene switch that
             // has already happened.
             EXPECT_TRUE(f.idle());
             EXPECT_EQ(f.e.scene_index(), -1);
         },
         {}},
        {"10 a friend entry fills the table and adds a row",
         {1, 10},
         [] {
             // Id and name, then three single bytes; the middle one, 3, is expected to come out as
             // Stato::attivo.
             return P{u64(kBea), testo("Bea"), byte(1), byte(3), byte(1)};
         },
         con_lista,
         [](SessionFixture& f) {
             const Amico& a = ListaAmici::amici.at(kBea);
             EXPECT_EQ(a.nome, "Bea");
             EXPECT_TRUE(a.online);
             EXPECT_EQ(a.stato, Stato::attivo);
             EXPECT_TRUE(a.libero);
             EXPECT_EQ(icona_di(f, kBea), AmicoView::kImmagineOnline);
         },
         {}},
        {"11 a friend online refreshes its row",
         {1, 11},
         [] { return P{u64(kBea)}; },
         [](SessionFixture& f) {
             // The table entry and its row are separate: aggiungiAmico fills the class-wide table,
             // AggiungiAmico adds the row on the screen. Both must exist before the message, and
             // the row must show the offline icon, or the online icon afterwards would prove
             // nothing.
             con_lista(f);
             ListaAmici::aggiungiAmico(kBea, "Bea", false, Stato::attivo, true);
             f.pc->listaAmici->AggiungiAmico(ListaAmici::amici.at(kBea));
             f.frames(1);
             ASSERT_EQ(icona_di(f, kBea), AmicoView::kImmagineOffline);
         },
         [](SessionFixture& f) {
             EXPECT_TRUE(ListaAmici::amici.at(kBea).online);
             EXPECT_EQ(icona_di(f, kBea), AmicoView::kImmagineOnline);
         },
         {}},
        {"12 a friend offline",
         {1, 12},
         [] { return P{u64(kBea)}; },
         [](SessionFixture&) { ListaAmici::aggiungiAmico(kBea, "Bea", true, Stato::attivo, true); },
         [](SessionFixture&) { EXPECT_FALSE(ListaAmici::amici.at(kBea).online); },
         {}},
        {"9 a friend free",
         {1, 9},
         [] { return P{u64(kBea)}; },
         amica_bea,
         [](SessionFixture&) { EXPECT_TRUE(ListaAmici::amici.at(kBea).libero); },
         {}},
        {"20 a friend busy",
         {1, 20},
         [] { return P{u64(kBea)}; },
         [](SessionFixture&) { ListaAmici::aggiungiAmico(kBea, "Bea", true, Stato::attivo, true); },
         [](SessionFixture&) { EXPECT_FALSE(ListaAmici::amici.at(kBea).libero); },
         {}},
        {"11 for an unknown friend changes nothing",
         {1, 11},
         [] { return P{u64(7)}; },
         amica_bea,
         [](SessionFixture&) {
             // The message names id 7, so the size shows that no entry was made for it, and Bea's
             // flag shows that it was not applied to her.
             EXPECT_EQ(ListaAmici::amici.size(), 1u);
             EXPECT_FALSE(ListaAmici::amici.at(kBea).online);
         },
         {}},
        {"13 sign-in accepted elsewhere: the waiting message goes",
         {1, 13},
         [] { return P{byte(1)}; },
         [](SessionFixture& f) {
             // Half a second, 30 frames, lets the waiting message and its panel open. They are
             // asserted here because the later checks that they are hidden would also pass if they
             // had never been shown.
             f.pc->attenderelogin();
             f.seconds(0.5f);
             ASSERT_TRUE(f.visibile(f.pc->msg_go));
             ASSERT_TRUE(f.visibile(f.pc->pannello_visualizza_attesa_connessione));
         },
         [](SessionFixture& f) {
             EXPECT_FALSE(f.visibile(f.pc->msg_go));
             EXPECT_FALSE(f.visibile(f.pc->msg_ok));
             EXPECT_FALSE(f.visibile(f.pc->pannello_visualizza_attesa_connessione));
             // `scenaLogin` was not set, so acceptance only clears the waiting display. The next
             // case sets it, and the same byte then leads to scene 2.
             EXPECT_EQ(f.e.scene_index(), -1);
         },
         {}},
        {"13 sign-in accepted on the sign-in screen: the first screen",
         {1, 13},
         [] { return P{byte(1)}; },
         [](SessionFixture& f) { f.pc->scenaLogin = true; },
         [](SessionFixture& f) { EXPECT_EQ(f.e.scene_index(), 2); },
         {}},
        {"13 with byte 2 is a refusal: signed out, back to scene 1",
         {1, 13},
         [] { return P{byte(2)}; },
         [](SessionFixture&) { DatiOnline::GiocoOnline(99, 123456, 1, 2); },
         [](SessionFixture& f) {
             // The setup signed in with id 99, so these zeros are a change made by the refusal and
             // not the state left by the reset.
             EXPECT_EQ(DatiOnline::settato, 0);
             EXPECT_EQ(DatiOnline::giocoLoggato, 0);
             EXPECT_EQ(DatiOnline::id, 0u);
             EXPECT_EQ(f.e.scene_index(), 1);
             EXPECT_GT(ParametriComunicazioneBase::fermo_fino_a, 0);
         },
         {}},
        {"16 the user name reaches the match screen and the controller's label",
         {1, 16},
         [] { return P{testo("Anna")}; },
         [](SessionFixture& f) {
             // The match screen lives on its own root object, so `g` stays valid when the
             // controller is destroyed and replaced below.
             GameObject& o = f.e.create_object("Partita");
             auto& g = o.add<GiocatoreMain>();
             g.multiplayer = true;
             g.parametriComunicazione = f.pc;
             f.pc->giocatore_main = &g;
             f.pc->scenaLogin = true;  // the match screen then opens no match choice
             // The link to the match screen is made as the controller starts.
             f.e.destroy(f.pc->game_object());
             // This frame runs between the two controllers; `f.pc` still points to the old one and
             // must not be used until the next line replaces it.
             f.frames(1);
             f.pc = &f.controller();
             // Set between creating the controller and its first frame, because it starts in that
             // frame and makes the link then. `scenaLogin` belongs to the new controller and has
             // to be set again, and `g` must be pointed at it too.
             f.pc->giocatore_main = &g;
             f.pc->scenaLogin = true;
             g.parametriComunicazione = f.pc;
             f.frames(1);
         },
         [](SessionFixture& f) {
             // One message has to reach three places: the identity store, the controller's label
             // and the saved settings.
             EXPECT_EQ(DatiOnline::nome_utente, "Anna");
             EXPECT_EQ(f.pc->nome_utente->text, "Anna");
             EXPECT_EQ(settings().get_string("nome_utente"), "Anna");
         },
         {}},
        {"18 the account",
         {1, 18},
         [] {
             return P{u64(kBea), i32(123456), i32(7), u64(9)};
         },
         {},
         [](SessionFixture&) {
             // The parameters are expected in the order sent: id 42, pin 123456, auth 7, link 9.
             // `giocoLoggato` turns to 1 with no value of its own in the message.
             EXPECT_EQ(DatiOnline::id, kBea);
             EXPECT_EQ(DatiOnline::pin, 123456);
             EXPECT_EQ(DatiOnline::auth, 7);
             EXPECT_EQ(DatiOnline::link_auth, 9u);
             EXPECT_EQ(DatiOnline::giocoLoggato, 1);
         },
         {}},
        {"19 the user name is stored and saved",
         {1, 19},
         [] { return P{testo("Zoë")}; },
         {},
         [](SessionFixture&) {
             // The ë takes two bytes in UTF-8, so the case also shows that text beyond ASCII
             // survives both the message and the settings.
             EXPECT_EQ(DatiOnline::nome_utente, "Zoë");
             EXPECT_EQ(settings().get_string("nome_utente"), "Zoë");
         },
         {}},
        {"21 sign-up: the waiting panel at once, then the name window",
         {1, 21},
         [] { return P{}; },
         {},
         [](SessionFixture& f) {
             // Read after the test's second of frames, when the panel and the name window are both
             // expected to be up.
             EXPECT_TRUE(f.visibile(f.pc->pannello_visualizza_attesa_connessione));
             EXPECT_TRUE(f.pc->sceltaNome->game_object().active_self());
             EXPECT_FALSE(f.visibile(f.pc->sceltaPartita_base));  // the other windows closed
         },
         {}},
        {"22 a friend's invitation: stored and confirmed by name",
         {1, 22},
         [] {
             return P{u64(kBea), testo("0"), testo("tok")};
         },
         amica_bea,
         [](SessionFixture& f) {
             EXPECT_EQ(f.pc->giocare_con_id, kBea);
             EXPECT_EQ(f.pc->giocare_con_dato, "0");
             EXPECT_EQ(f.pc->connessione_invito, "tok");
             // The message carries only the id; the name comes from the friends table. The
             // expected sentence is a fixed Italian string and not a riga() text, so the fixture's
             // ENGLISH setting does not alter it.
             EXPECT_EQ(f.pc->finestraConferma->text->text, "Vuoi giocare con: Bea");
             EXPECT_TRUE(f.pc->finestraConferma->game_object().active_self());
         },
         {}},
        {"22 from an unknown friend: values stored, no window",
         {1, 22},
         [] {
             return P{u64(7), testo("0"), testo("tok")};
         },
         amica_bea,
         [](SessionFixture& f) {
             // The same three values are kept as for a known friend, but id 7 has no name in the
             // table, so the confirmation window stays closed.
             EXPECT_EQ(f.pc->giocare_con_id, 7u);
             EXPECT_EQ(f.pc->giocare_con_dato, "0");
             EXPECT_EQ(f.pc->connessione_invito, "tok");
             EXPECT_FALSE(f.pc->finestraConferma->game_object().active_self());
             EXPECT_TRUE(f.idle());
         },
         {}},
        {"23 name taken: the message, then the name window again",
         {1, 23},
         [] { return P{}; },
         {},
         [](SessionFixture& f) {
             EXPECT_EQ(f.pc->msg_text->text, riga(lines::multi_name_taken));
             EXPECT_TRUE(f.visibile(f.pc->msg_go));
             // A second has already passed at this point, so the name window is held back by the
             // message and not by time. The tap closes the message, and the following 60 frames
             // leave room for the window to open.
             EXPECT_FALSE(f.pc->sceltaNome->game_object().active_self());
             f.tap();
             f.seconds(1);
             EXPECT_FALSE(f.visibile(f.pc->msg_go));
             EXPECT_TRUE(f.pc->sceltaNome->game_object().active_self());
         },
         {}},
        {"43 the requested match starts",
         {1, 43},
         [] { return P{}; },
         [](SessionFixture& f) { f.pc->partita_cominciata = true; },
         // Cleared before the screen goes: leaving it sends no 1,48.
         [](SessionFixture& f) { EXPECT_EQ(f.e.scene_index(), 8); },
         {}},
        {"44 and 45 change nothing",
         {1, 45},
         [] { return P{testo("Bea")}; },
         {},
         [](SessionFixture& f) {
             EXPECT_TRUE(f.idle());
             EXPECT_EQ(f.e.scene_index(), -1);
         },
         {}},
        {"46 the invitation code is shown",
         {1, 46},
         [] { return P{testo("pippo")}; },
         {},
         [](SessionFixture& f) {
             // The code follows the translated text after a single space. The panel `invita`
             // starts visible, so finding it hidden shows that the message closed it.
             EXPECT_EQ(f.pc->msg_invito_text->text, riga(lines::multi_invitation_code) + " pippo");
             EXPECT_TRUE(f.visibile(f.pc->msg_invito));
             EXPECT_FALSE(f.visibile(f.pc->invita));
         },
         {}},
        {"47 the server's message waits for a tap",
         {1, 47},
         [] { return P{testo("Server in manutenzione")}; },
         {},
         [](SessionFixture& f) {
             // The server's text is shown word for word, and it is still up after one second.
             // After the tap a few frames are enough to close it, with no action left in the list.
             EXPECT_EQ(f.pc->msg_text->text, "Server in manutenzione");
             EXPECT_TRUE(f.visibile(f.pc->msg_go));
             EXPECT_TRUE(f.visibile(f.pc->msg_ok));
             f.tap();
             f.frames(2);
             EXPECT_FALSE(f.visibile(f.pc->msg_go));
             EXPECT_TRUE(f.idle());
         },
         {}},
    };
}

// Joins the fixture with a Caso parameter, so each row of casi() runs as a test of its own on a
// new engine.
class Gruppo1 : public SessionFixture, public ::testing::WithParamInterface<Caso> {};

TEST_P(Gruppo1, ReactsAsTheScreenShows) {
    const Caso& c = GetParam();
    avvia();
    if (c.prima) c.prima(*this);
    // A failed ASSERT inside the setup function returns from that function only; without this line
    // the message would be sent to a screen that is not in the state the case needs.
    if (HasFatalFailure()) return;
    // Taken after the setup, so that requests queued by starting the controller or by the setup do
    // not count as the message's doing. This local is a list of commands, unlike the setup
    // function `c.prima`.
    const auto prima = comandi();
    ricevi({c.cmd[0], c.cmd[1]}, c.params());
    // Gives actions started by the message 60 frames to run before the screen is checked.
    seconds(1);
    c.verifica(*this);
    auto dopo = comandi();
    // Keeps the erase below inside the list. What it removes is the part queued before the
    // message: with two commands before and three after, only the third remains.
    ASSERT_GE(dopo.size(), prima.size());
    dopo.erase(dopo.begin(), dopo.begin() + static_cast<std::ptrdiff_t>(prima.size()));
    // Order counts as well as content. Case 43 depends on this check: a 1,48 sent on leaving the
    // screen would show up here as "01 30".
    EXPECT_EQ(dopo, c.richieste);
}

// googletest accepts only letters, digits and underscores in these names, so "2 connected players"
// becomes "2_connected_players". The results must also be unique: two descriptions that differ
// only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Messaggi, Gruppo1, ::testing::ValuesIn(casi()), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.nome))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

}  // namespace
}  // namespace session_test
