// The friends table, its order, the rows of the list screen and what their controls send.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixture.hpp"
#include "friends/comportamenti.hpp"

using namespace friends_test;

namespace {

using Friends = FriendsFixture;

// The id goes out as eight bytes, lowest first: 258 is 0x0102, so it reads 02 01 and then six zero
// bytes. An id with two different low bytes shows up a swapped order, which a small one such as 1
// could not do between these two.
const std::string kId258 = "02 01 00 00 00 00 00 00";

std::vector<std::string> nomi(const std::vector<Amico>& lista) {
    std::vector<std::string> out;
    for (const auto& a : lista) out.push_back(a.nome);
    return out;
}

// The expected lists fix two keys: n_a comes before every other state, and names decide inside
// each group. In the first case c leads although its name is last, while a (bloccato) and b
// (attivo) are compared by name alone.
TEST_F(Friends, NotAnsweredFirstThenTheRestByCollatedName) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Stato>> amici;
        std::vector<std::string> ordine;
    };
    const Case cases[] = {
        {"three states",
         {{"b", Stato::attivo}, {"a", Stato::bloccato}, {"c", Stato::n_a}},
         {"c", "a", "b"}},
        // By character codes this would be Bruno, Zeno, anna, Émile.
        {"collation, not codes",
         {{"zoe", Stato::n_a},
          {"Zeno", Stato::attivo},
          {"anna", Stato::attivo},
          {"Émile", Stato::attivo},
          {"Bruno", Stato::bloccato},
          {"Carla", Stato::n_a}},
         {"Carla", "zoe", "anna", "Bruno", "Émile", "Zeno"}},
        {"an unknown state byte sorts with the answered ones",
         {{"a", static_cast<Stato>(7)}, {"z", Stato::n_a}},
         {"z", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case hands out ids from 100 down again, and adding a known id gives a null
        // pointer, so records left from the case before would fail the ASSERT_TRUE below.
        clean();
        // Ids fall as friends are added. In the collation case a sort by id would give Carla,
        // Bruno, Émile, anna, Zeno, zoe, so it cannot pass for the expected order.
        std::uint64_t id = 100;
        for (const auto& [nome, stato] : c.amici)
            ASSERT_TRUE(ListaAmici::aggiungiAmico(id--, nome, true, stato, true));
        EXPECT_EQ(nomi(ListaAmici::getListaAmici()), c.ordine);
    }

    struct Pair {
        Stato x, y;
        const char *nx, *ny;
        std::int32_t atteso;
    };
    // The comparison is checked for its exact result: -1, 0 or 1. The last pair has ids 1 and 2
    // and different answered states but the same name, and still gives 0: neither the id nor the
    // kind of answer breaks a tie.
    for (const Pair p : {Pair{Stato::n_a, Stato::attivo, "z", "a", -1},
                         Pair{Stato::attivo, Stato::n_a, "a", "z", 1},
                         Pair{Stato::bloccato, Stato::attivo, "b", "a", 1},
                         Pair{Stato::n_a, Stato::n_a, "a", "b", -1},
                         Pair{Stato::attivo, Stato::bloccato, "Anna", "Anna", 0}}) {
        EXPECT_EQ(ListaAmici::AmiciCmp({1, p.nx, false, p.x, false}, {2, p.ny, false, p.y, false}),
                  p.atteso)
            << p.nx << " " << p.ny;
    }
}

TEST_F(Friends, AKnownIdKeepsItsFirstRecordWhichStaysInPlace) {
    Amico* primo = ListaAmici::aggiungiAmico(258, "Anna", false, Stato::attivo, false);
    ASSERT_TRUE(primo);
    // The null result tells the caller that nothing was added. All the other arguments differ from
    // the first record, so a partial overwrite would show in the checks below.
    EXPECT_EQ(ListaAmici::aggiungiAmico(258, "Other", true, std::uint8_t{2}, true), nullptr);
    // Ids 1 and 999 lie on both sides of 258, so the pointer to the first record is tested against
    // insertions before and after it in id order.
    ListaAmici::aggiungiAmico(1, "Bruno", true, Stato::n_a, true);
    ListaAmici::aggiungiAmico(999, "Carla", true, Stato::n_a, true);
    ASSERT_EQ(ListaAmici::amici.size(), 3u);
    EXPECT_EQ(&ListaAmici::amici.at(258), primo) << "later records do not move it";
    EXPECT_EQ(primo->nome, "Anna");
    EXPECT_FALSE(primo->online);
    EXPECT_EQ(primo->stato, Stato::attivo);

    // A raw byte is accepted as the state and is not checked against the named values, so code
    // that reads stato must cope with values outside the enum.
    auto* sette = ListaAmici::aggiungiAmico(7, "Eva", true, std::uint8_t{7}, true);
    ASSERT_TRUE(sette);
    EXPECT_EQ(static_cast<int>(sette->stato), 7) << "kept as it came";
}

TEST_F(Friends, RowsGoDownFromTheStartAndTheContainerGrowsWithThem) {
    ListaAmici::aggiungiAmico(1, "b", true, Stato::attivo, true);
    ListaAmici::aggiungiAmico(2, "a", true, Stato::bloccato, true);
    ListaAmici::aggiungiAmico(3, "c", true, Stato::n_a, true);
    ListaAmici& l = schermata(-200);
    ASSERT_EQ(l.AmicoViews.size(), 3u);
    // The order is that of the sorted list: 3 is n_a, then 2 (\"a\") and 1 (\"b\") by name. Each
    // row sits 100 below the one before, starting at the value given to schermata.
    const std::pair<std::uint64_t, float> attese[] = {{3, -200}, {2, -300}, {1, -400}};
    for (const auto& [id, y] : attese) {
        SCOPED_TRACE(id);
        AmicoView* v = l.AmicoViews.at(id).get();
        ASSERT_TRUE(v);
        const RectTransform& r = v->game_object().rect();
        EXPECT_EQ(&v->game_object().parent()->rect(), &contenitore->rect());
        EXPECT_EQ(r.anchored_position, (Vec2{0, y}));
        // Both horizontal offsets at zero mean that the row's left and right edges lie exactly on
        // its anchors, whatever width the template had.
        EXPECT_EQ(r.offset_min().x, 0);
        EXPECT_EQ(r.offset_max().x, 0);
        EXPECT_EQ(r.size_delta.y, 90) << "the vertical offsets stay";
        EXPECT_EQ(r.scale, (Vec2{1, 1}));
    }
    // pos_y_start moves with every row and ends where the next one would go: -200 less three steps
    // of 100. The container's height is 50 more than that distance, 500 + 50 = 550, and its width
    // stays as it was.
    EXPECT_EQ(l.pos_y_start, -500);
    EXPECT_EQ(contenitore->rect().size_delta, (Vec2{720, 550}));

    // The same friend again: nothing. A new one: at the bottom, after the sorted rows.
    l.AggiungiAmico(ListaAmici::amici.at(1));
    EXPECT_EQ(l.AmicoViews.size(), 3u);
    EXPECT_EQ(l.pos_y_start, -500);
    // An n_a friend with this name would head a sorted list, yet the row takes the next free
    // place, -500. Adding one row does not sort the others again, and the height grows by one
    // step, from 550 to 650.
    l.AggiungiAmico(*ListaAmici::aggiungiAmico(4, "0 first by name", true, Stato::n_a, true));
    EXPECT_EQ(l.AmicoViews.at(4)->game_object().rect().anchored_position.y, -500);
    EXPECT_EQ(contenitore->rect().size_delta.y, 650);
}

TEST_F(Friends, AnEmptyTableMakesNoRowsAndLeavesTheContainer) {
    ListaAmici& l = schermata(-200);
    EXPECT_TRUE(l.AmicoViews.empty());
    EXPECT_TRUE(contenitore->children().empty());
    EXPECT_EQ(l.pos_y_start, -200);
    // With no rows the height is not recalculated, so the container keeps the size it was given.
    EXPECT_EQ(contenitore->rect().size_delta, (Vec2{720, 777}));
}

TEST_F(Friends, AFailedRowStopsTheBuildingAndKeepsTheRowsMade) {
    ListaAmici::aggiungiAmico(1, "a", true, Stato::attivo, true);
    ListaAmici::aggiungiAmico(2, "b", true, Stato::attivo, true);
    ListaAmici::aggiungiAmico(3, "c", true, Stato::attivo, true);
    auto& o = engine.create_object("Amici");
    contenitore = &o.add_child("Contenitore");
    // The screen is put together by hand here because the template function has to be replaced. It
    // and the container are set before the first frame, since that frame builds the rows.
    auto& l = o.add<ListaAmici>();
    int fatte = 0;
    l.modello = [&fatte](GameObject& parent) -> GameObject& {
        if (++fatte == 2) throw std::runtime_error("template broken");
        return riga(parent);
    };
    l.contenitore = contenitore;
    frames(1);
    // The third row is never tried. The friends share a state and sort by name, so id 1 is the row
    // that was finished.
    EXPECT_EQ(fatte, 2);
    ASSERT_EQ(l.AmicoViews.size(), 1u);
    EXPECT_TRUE(l.AmicoViews.count(1));
    // Only the finished row counts: one step of 100 from the default start of -200. The failed one
    // leaves no entry in AmicoViews and does not move the position.
    EXPECT_EQ(l.pos_y_start, -300);
    ASSERT_EQ(errori.size(), 1u);
    EXPECT_NE(errori[0].find("template broken"), std::string::npos);
}

TEST_F(Friends, TheSwitchSendsTheNewStateAndShowsItsLook) {
    Amico* anna = ListaAmici::aggiungiAmico(258, "Anna", true, Stato::bloccato, true);
    ListaAmici& l = schermata();
    AmicoView& v = *l.AmicoViews.at(258);
    Toggle& sw = *v.attivo;
    GameObject& invito = *v.richiediPartita;
    EXPECT_FALSE(sw.is_on());
    EXPECT_FALSE(invito.active_self());
    EXPECT_EQ(v.text_nome->color, AmicoView::kNomeBloccato);
    EXPECT_TRUE(inviati(comm).empty()) << "building the row sends nothing";

    ASSERT_TRUE(sw.click());
    // A change of state is sent as the id followed by one state byte, 03 for attivo here and 02
    // for bloccato further down.
    EXPECT_EQ(inviati(comm), (std::vector<Inviato>{{"01 19", {kId258, "03"}}}));
    EXPECT_EQ(anna->stato, Stato::attivo) << "the table's record changes";
    EXPECT_TRUE(sw.is_on());
    EXPECT_TRUE(invito.active_self());
    EXPECT_EQ(v.text_nome->color, AmicoView::kNomeAttivo);
    EXPECT_EQ(v.fondoColore->color, kAttivato);
    EXPECT_EQ(v.tx_richiediPartita->text, riga_multi(40)) << "the caption waits for setData2";
    v.setData2();
    EXPECT_EQ(v.tx_richiediPartita->text, riga_multi(41));

    // The invite button sends a message of its own and leaves the state alone, so the switch click
    // after it still goes from attivo to bloccato.
    ASSERT_TRUE(invito.get<Button>()->click());
    ASSERT_TRUE(sw.click());
    // inviati gives everything sent since the start of the test, so the first message is listed
    // again before the two new ones.
    EXPECT_EQ(inviati(comm), (std::vector<Inviato>{{"01 19", {kId258, "03"}},
                                                   {"01 16", {kId258, "30 00"}},
                                                   {"01 19", {kId258, "02"}}}));
    EXPECT_EQ(anna->stato, Stato::bloccato);
    EXPECT_FALSE(sw.is_on());
    EXPECT_FALSE(invito.active_self());
    EXPECT_EQ(v.text_nome->color, AmicoView::kNomeBloccato);
    // Blocking brings back the name's colour but not the background's, which stays as the
    // activation set it. The caption, unlike on activation, changes at once without a call of
    // setData2.
    EXPECT_EQ(v.fondoColore->color, kAttivato);
    EXPECT_EQ(v.tx_richiediPartita->text, riga_multi(40));
    EXPECT_TRUE(sw.game_object().active_self()) << "hidden and shown again at once";

    // disattivaForzato: as disattiva, and the switch ends off whatever it showed.
    sw.set_is_on(true, false);
    v.disattivaForzato();
    EXPECT_FALSE(sw.is_on());
    // Three messages were there before, so setting the switch by code and the forced block
    // together add exactly one.
    EXPECT_EQ(inviati(comm).size(), 4u);
    EXPECT_TRUE(errori.empty());
}

TEST_F(Friends, WithoutAProtocolObjectTheSwitchLogsAndSendsNothing) {
    ListaAmici::aggiungiAmico(258, "Anna", true, Stato::bloccato, true);
    ListaAmici& l = schermata();
    // The protocol object is taken away only after the screen is built, so the one logged error
    // comes from the click.
    Comunicazione::attuale = nullptr;
    AmicoView& v = *l.AmicoViews.at(258);
    ASSERT_TRUE(v.attivo->click());
    EXPECT_TRUE(inviati(comm).empty());
    ASSERT_EQ(errori.size(), 1u);
    EXPECT_NE(errori[0].find("cambia_stato"), std::string::npos);
    // The missing connection stops the sending but not the local change: the record and the row
    // show the new state all the same.
    EXPECT_EQ(ListaAmici::amici.at(258).stato, Stato::attivo);
    EXPECT_TRUE(v.richiediPartita->active_self());
}

TEST_F(Friends, PlayNowOnlyForAFriendOnlineFreeAndActive) {
    Amico* r = ListaAmici::aggiungiAmico(258, "Anna", false, Stato::n_a, false);
    ListaAmici& l = schermata();
    AmicoView& v = *l.AmicoViews.at(258);
    // Kept from before the loop, to show that twelve refreshes leave the row where it was built.
    const Vec2 posizione = v.game_object().rect().anchored_position;
    for (bool online : {false, true})
        for (bool libero : {false, true})
            for (Stato s : {Stato::n_a, Stato::bloccato, Stato::attivo}) {
                SCOPED_TRACE(testing::Message() << online << libero << static_cast<int>(s));
                // As the session controller does on a presence change: the record in place,
                // then the row.
                r->online = online;
                r->libero = libero;
                r->stato = s;
                v.setData2();
                const bool ora = online && libero && s == Stato::attivo;
                EXPECT_EQ(v.tx_richiediPartita->text, riga_multi(ora ? 41 : 40));
                EXPECT_EQ(v.img_online->sprite, ora ? "Online/AmicoOnline" : "Online/AmicoOffline");
                EXPECT_EQ(v.richiediPartita->active_self(), s == Stato::attivo);
            }
    // If both texts were the same, the caption checks in the loop would pass whatever setData2
    // chose.
    EXPECT_NE(riga_multi(40), riga_multi(41));
    EXPECT_EQ(l.AmicoViews.size(), 1u);
    EXPECT_EQ(v.game_object().rect().anchored_position, posizione) << "refreshed, not moved";
    EXPECT_EQ(contenitore->children().size(), 1u);
}

TEST_F(Friends, AnUnknownStateShowsTheInviteButtonAndKeepsTheLook) {
    ListaAmici::aggiungiAmico(7, "Eva", true, std::uint8_t{7}, true);
    ListaAmici::aggiungiAmico(8, "Ugo", true, Stato::attivo, true);
    ListaAmici& l = schermata();

    AmicoView& eva = *l.AmicoViews.at(7);
    // The button is hidden for bloccato and n_a but shown for a byte that is neither, so the row
    // does not simply test for attivo. The colours and the switch stay as the template had them.
    EXPECT_TRUE(eva.richiediPartita->active_self());
    EXPECT_EQ(eva.text_nome->color, kNomeIniziale);
    EXPECT_EQ(eva.fondoColore->color, kFondoIniziale);
    EXPECT_FALSE(eva.attivo->is_on());

    // A row that had the active look keeps it when the byte turns unknown.
    AmicoView& ugo = *l.AmicoViews.at(8);
    // The record is changed in the table and the row is then only told to refresh, so setData2 has
    // to read the current record and not a copy from when the row was built.
    ListaAmici::amici.at(8).stato = static_cast<Stato>(9);
    ugo.setData2();
    EXPECT_TRUE(ugo.richiediPartita->active_self());
    EXPECT_EQ(ugo.text_nome->color, AmicoView::kNomeAttivo);
    EXPECT_EQ(ugo.fondoColore->color, kAttivato);
    EXPECT_TRUE(ugo.attivo->is_on());
    EXPECT_TRUE(inviati(comm).empty());
}

TEST_F(Friends, RowsOutliveAnEmptiedTableWithTheirLastRecord) {
    ListaAmici::aggiungiAmico(258, "Anna", true, Stato::bloccato, true);
    ListaAmici& l = schermata();
    AmicoView& v = *l.AmicoViews.at(258);
    // From here the table has no record for this row, so the click and the refresh must work from
    // what the row itself still has.
    ListaAmici::amici.clear();  // the sign-out
    ASSERT_TRUE(v.attivo->click());
    EXPECT_EQ(inviati(comm), (std::vector<Inviato>{{"01 19", {kId258, "03"}}}));
    EXPECT_EQ(v.a.stato, Stato::attivo);
    EXPECT_EQ(v.text_nome->text, "Anna");
    v.setData2();
    EXPECT_EQ(v.tx_richiediPartita->text, riga_multi(41));
}

TEST_F(Friends, SearchHandsTheTypedNameToItsHandlerWhenItHasOne) {
    auto& o = engine.create_object("Cerca");
    auto& campo = o.add<InputField>();
    auto& c = o.add<CercaAmico>();
    c.nome = campo;
    campo.text = "Anna";
    // A missing handler is an allowed state, and the click is not kept for later: after the second
    // one the handler has received a single name.
    c.OnClick();  // no handler: nothing
    std::vector<std::string> ricevuti;
    c.onGetNome = [&](const std::string& n) { ricevuti.push_back(n); };
    c.OnClick();
    EXPECT_EQ(ricevuti, (std::vector<std::string>{"Anna"}));
    EXPECT_TRUE(errori.empty());
}

}  // namespace
