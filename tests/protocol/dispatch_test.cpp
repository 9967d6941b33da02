// The dispatch tables: every group-1 and group-2 code reaches its operation with its decoded
// arguments; a parameter that is missing or short stops the handling where it occurs; unknown
// codes and other command lengths are ignored.
#include <gtest/gtest.h>

#include "mocks.hpp"

namespace pig::protocol {
namespace {

using net::from_hex;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using testing::Wired;

// Feeds hand-written wire bytes to analizza and checks which calls arrive at the mocks of Wired.
// Two case lists, one per message group, drive two parameterised suites: one sends each case whole
// and expects its call, the other cuts the parameters and expects none. A further test holds the
// lists against the dispatch tables, so a new table row needs a case here. The remaining tests
// cover messages with several effects, dropped messages and connection events. Expectations have
// to be set before the call that meets them, because the mocks are strict.
Parametri params(std::initializer_list<const char*> hex) {
    Parametri p{Bytes{}};
    for (const char* h : hex) p.push_back(from_hex(h));
    return p;
}
// A text parameter in a case table (its bytes are made by the converter).
std::string T(std::string_view s) {
    // Hex strings never begin with "T:", so the marker lets texts and hex share one vector and
    // still be told apart.
    return "T:" + std::string(s);
}
bool is_text(const std::string& w) {
    return w.rfind("T:", 0) == 0;
}

// One message and the call it must cause. It holds no mocks itself: expect receives the Wired of
// the running test and sets the expectation there, so the same case can serve both suites.
struct DispatchCase {
    const char* name;
    Bytes cmd;
    std::vector<std::string> wire;  // each parameter from 1: hex, or T("text")
    std::function<void(Wired&)> expect;
};

// Works like params but also encodes marked texts, with substr(2) cutting off the marker. Slot 0
// stays empty, so wire[k - 1] ends up in p[k].
Parametri to_params(const std::vector<std::string>& wire) {
    Parametri p{Bytes{}};
    for (const auto& h : wire)
        p.push_back(is_text(h) ? net::param_text(std::string_view(h).substr(2)) : from_hex(h));
    return p;
}

// The least significant byte comes first: 2A and seven zeros make 0x2A.
const std::string kId = "2A 00 00 00 00 00 00 00";  // 42

// Group 1 gives each value a parameter of its own; ListaAmico, for example, takes five. Integers
// are little-endian and signed where the operation is, so FF FF FF FF arrives as -1. Code 16 is
// left out because it causes several calls.
std::vector<DispatchCase> group1_cases() {
    return {
        {"2 numeroConnessioniAttive",
         {1, 2},
         {"05 00 00 00"},
         [](Wired& w) { EXPECT_CALL(w.sessione, numeroConnessioniAttive(5)); }},
        {"3 numeroGiocatoriScatto",
         {1, 3},
         {"FF FF FF FF"},
         [](Wired& w) { EXPECT_CALL(w.sessione, numeroGiocatoriScatto(-1)); }},
        {"6 GiocareConOk",
         {1, 6},
         {kId, "01"},
         [](Wired& w) { EXPECT_CALL(w.sessione, GiocareConOk(42, true)); }},
        {"7 InvitoNonValido",
         {1, 7},
         {kId, T("x")},
         [](Wired& w) { EXPECT_CALL(w.sessione, InvitoNonValido(42, "x")); }},
        {"8 InvitoValido",
         {1, 8},
         {kId, T("y")},
         [](Wired& w) { EXPECT_CALL(w.sessione, InvitoValido(42, "y")); }},
        {"9 LiberoAmico",
         {1, 9},
         {kId},
         [](Wired& w) { EXPECT_CALL(w.sessione, LiberoAmico(42)); }},
        {"10 ListaAmico",
         {1, 10},
         {kId, T("Bea"), "01", "03", "00"},
         [](Wired& w) { EXPECT_CALL(w.sessione, ListaAmico(42, "Bea", true, 3, false)); }},
        {"11 LoginAmico",
         {1, 11},
         {kId},
         [](Wired& w) { EXPECT_CALL(w.sessione, LoginAmico(42)); }},
        {"12 LogoutAmico",
         {1, 12},
         {kId},
         [](Wired& w) { EXPECT_CALL(w.sessione, LogoutAmico(42)); }},
        {"13 login_ok", {1, 13}, {"01"}, [](Wired& w) { EXPECT_CALL(w.sessione, login_ok(true)); }},
        {"18 PutIdPinAuthAuthLink",
         {1, 18},
         {kId, "40 E2 01 00", "07 00 00 00", "01 00 00 00 00 00 00 01"},
         [](Wired& w) {
             // 40 E2 01 00 reads as 0x0001E240, which is 123456. The last value has its lowest and
             // its highest byte set, so a reading cut to 32 bits would not match.
             EXPECT_CALL(w.sessione, PutIdPinAuthAuthLink(42, 123456, 7, 0x0100000000000001ull));
         }},
        {"19 PutNome",
         {1, 19},
         {T("Anna")},
         [](Wired& w) { EXPECT_CALL(w.sessione, PutNome("Anna")); }},
        {"20 OccupatoAmico",
         {1, 20},
         {kId},
         [](Wired& w) { EXPECT_CALL(w.sessione, OccupatoAmico(42)); }},
        {"21 sign_up_required",
         {1, 21},
         {},
         [](Wired& w) { EXPECT_CALL(w.sessione, sign_up_required()); }},
        {"22 VuoiGiocareCon",
         {1, 22},
         {kId, T("0"), T("conn")},
         [](Wired& w) { EXPECT_CALL(w.sessione, VuoiGiocareCon(42, "0", "conn")); }},
        {"23 NomeGiaScelto",
         {1, 23},
         {},
         [](Wired& w) { EXPECT_CALL(w.sessione, NomeGiaScelto()); }},
        {"43 inizia_partita_richiesta",
         {1, 43},
         {},
         [](Wired& w) { EXPECT_CALL(w.sessione, inizia_partita_richiesta()); }},
        {"44 end_partita", {1, 44}, {}, [](Wired& w) { EXPECT_CALL(w.sessione, end_partita()); }},
        {"45 giocatore_abbandona",
         {1, 45},
         {T("Bea")},
         [](Wired& w) { EXPECT_CALL(w.sessione, giocatore_abbandona("Bea")); }},
        {"46 codice_invito_ok",
         {1, 46},
         {T("abc")},
         [](Wired& w) { EXPECT_CALL(w.sessione, codice_invito_ok("abc")); }},
        {"47 msg",
         {1, 47},
         {T("ciao a tutti")},
         [](Wired& w) { EXPECT_CALL(w.sessione, msg("ciao a tutti")); }},
    };
}

// Group 2 packs the fixed-size values together into parameter 1, and a text follows as parameter
// 2. Thus "04 01" is one parameter that gives two arguments. Code 15 is tested on its own because
// it also reaches the session.
std::vector<DispatchCase> group2_cases() {
    using Pig::Azione;
    using Pig::motivo_rimozione;
    return {
        {"3 supero", {2, 3}, {}, [](Wired& w) { EXPECT_CALL(w.giocatore, supero()); }},
        {"4 turno start",
         {2, 4},
         {"01 01"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, turno(1, true)); }},
        {"5 rimosso",
         {2, 5},
         {"01 02", T("Bea")},
         [](Wired& w) {
             // The wire order differs from the argument order: byte 01 is the reason and byte 02
             // the last argument, with the name between them in the call.
             EXPECT_CALL(w.giocatore, rimosso(motivo_rimozione::rimosso_per_Abbandono, "Bea", 2));
         }},
        {"6 valore_dado",
         {2, 6},
         {"04 01"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, valore_dado(4, 1)); }},
        {"7 valore_mano",
         {2, 7},
         {"0C 00"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, valore_mano(12, 0)); }},
        {"8 valore_rotolo_dado1",
         {2, 8},
         {"05 01"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, valore_rotolo_dado1(5, 1)); }},
        {"9 valore_totale",
         {2, 9},
         {"63 01"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, valore_totale(99, 1)); }},
        {"10 valore_azione",
         {2, 10},
         {"01 00"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, valore_azione(Azione::Tiene, 0)); }},
        {"11 punti_giocatore_finale",
         {2, 11},
         {"00 64 01 02", T("Anna")},
         [](Wired& w) {
             // The name comes second on the wire but first in the call. The bytes 00 64 01 02 give
             // 0, 100, true and 2.
             EXPECT_CALL(w.giocatore, punti_giocatore_finale("Anna", 0, 100, true, 2));
         }},
        {"12 tuo_turno_di_gioco",
         {2, 12},
         {"01"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, tuo_turno_di_gioco(1)); }},
        {"13 giocatore_f",
         {2, 13},
         {"01", T("Bea")},
         [](Wired& w) { EXPECT_CALL(w.giocatore, giocatore_f("Bea", 1)); }},
        {"14 risultato1",
         {2, 14},
         {"01"},
         [](Wired& w) { EXPECT_CALL(w.giocatore, risultato1(Stato_Vittoria::vinto)); }},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

// Drops the cases without parameters, as nothing can be cut from them. In ShortParameter their
// pop_back would remove slot 0 instead of a wire parameter. The list is taken by value, so the
// caller's cases stay whole.
std::vector<DispatchCase> with_parameters(std::vector<DispatchCase> all) {
    std::erase_if(all, [](const DispatchCase& c) { return c.wire.empty(); });
    return all;
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};
// A fixture type apart from Dispatch, so that it can be instantiated with the filtered lists only.
class ShortParameter : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, CodeReachesItsOperationWithDecodedArguments) {
    const auto& c = GetParam();
    Wired w;
    // The expectation has to stand before analizza runs, since a strict mock fails on a call it
    // does not expect. Whether the call was made is checked when w is destroyed.
    c.expect(w);
    w.comm.analizza(c.cmd, to_params(c.wire));
}

TEST_P(ShortParameter, StopsTheCall) {
    const auto& c = GetParam();
    // Without the last parameter, or with a fixed-size parameter one byte short, the strict
    // mocks see no call at all. (A text has no minimum length: only its absence counts.)
    {
        // Removes the last parameter altogether. At least one is there, because with_parameters
        // filtered the list.
        Wired w;
        auto p = to_params(c.wire);
        p.pop_back();
        w.comm.analizza(c.cmd, p);
    }
    // k counts as on the wire, from 1, so p[k] matches wire[k - 1]. Each round cuts a fresh copy,
    // so only one parameter is short at a time: PutIdPinAuthAuthLink goes through rounds with 7,
    // 3, 3 and 7 bytes in the shortened one.
    for (std::size_t k = 1; k <= c.wire.size(); ++k) {
        if (is_text(c.wire[k - 1])) continue;
        auto p = to_params(c.wire);
        p[k].pop_back();
        Wired w;
        w.comm.analizza(c.cmd, p);
    }
}

// GoogleTest accepts only letters, digits and underscores here and needs unique names. "6
// GiocareConOk" becomes "6_GiocareConOk", and the leading code keeps the names of a group
// distinct.
std::string case_name(const ::testing::TestParamInfo<DispatchCase>& info) {
    std::string n = info.param.name;
    for (auto& ch : n) {
        // The cast matters because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Group1, Dispatch, ::testing::ValuesIn(group1_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Group2, Dispatch, ::testing::ValuesIn(group2_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Group1, ShortParameter,
                         ::testing::ValuesIn(with_parameters(group1_cases())), case_name);
INSTANTIATE_TEST_SUITE_P(Group2, ShortParameter,
                         ::testing::ValuesIn(with_parameters(group2_cases())), case_name);

TEST(DispatchTables, EveryRowOfBothTablesIsCovered) {
    std::set<std::pair<int, int>> covered;
    for (const auto& c : group1_cases()) covered.insert({c.cmd[0], c.cmd[1]});
    for (const auto& c : group2_cases()) covered.insert({c.cmd[0], c.cmd[1]});
    covered.insert({1, 16});  // its own tests below
    covered.insert({2, 15});
    // These loops run from table to cases, so they find a row without a case but not a case
    // without a row.
    for (const auto& r : ComunicazioneBase::tabella_gruppo1())
        EXPECT_TRUE(covered.count({1, r.codice})) << "1," << int(r.codice);
    for (const auto& r : Comunicazione::tabella_gruppo2())
        EXPECT_TRUE(covered.count({2, r.codice})) << "2," << int(r.codice);
    // The sizes catch an added or removed row: 21 cases plus code 16 make 22, and 12 cases plus
    // code 15 make 13.
    EXPECT_EQ(ComunicazioneBase::tabella_gruppo1().size(), 22u);
    EXPECT_EQ(Comunicazione::tabella_gruppo2().size(), 13u);
    // The order in which the group-1 codes are compared.
    std::vector<int> order;
    for (const auto& r : ComunicazioneBase::tabella_gruppo1()) order.push_back(r.codice);
    // The order is part of the check and is not numeric: 22 comes first and 10 stands between 7
    // and 8. Moving a row in the table fails here even if each code still works.
    EXPECT_EQ(order, (std::vector<int>{22, 6, 18, 19, 7,  10, 8,  11, 12, 9,  20,
                                       23, 2, 3,  21, 13, 16, 43, 44, 45, 46, 47}));
}

TEST(Group1, UserNameIsStoredShownSavedAndOpensTheMatchChoice) {
    Wired w;
    {
        // Makes the calls below count only in this order: the name is stored and shown before
        // salva, and the screen questions come last.
        InSequence s;
        EXPECT_CALL(w.dati, set_nome_utente("Anna"));
        EXPECT_CALL(w.giocatore, setta_nome_utente("Anna"));
        EXPECT_CALL(w.dati, salva());
        // With multiplayer false, sceltaBase is asked next, and its true answer opens the choice.
        EXPECT_CALL(w.sessione, multiplayer()).WillOnce(Return(false));
        EXPECT_CALL(w.sessione, sceltaBase()).WillOnce(Return(true));
        EXPECT_CALL(w.sessione, apri_scelta_partita());
    }
    w.comm.analizza({1, 16}, params({"41 00 6E 00 6E 00 61 00"}));
}

// Both questions are answered with false, so a call to apri_scelta_partita would fail the strict
// session mock.
TEST(Group1, UserNameOnNeitherScreenDoesNotOpenTheChoice) {
    Wired w;
    EXPECT_CALL(w.dati, set_nome_utente("A"));
    EXPECT_CALL(w.giocatore, setta_nome_utente("A"));
    EXPECT_CALL(w.dati, salva());
    EXPECT_CALL(w.sessione, multiplayer()).WillOnce(Return(false));
    EXPECT_CALL(w.sessione, sceltaBase()).WillOnce(Return(false));
    w.comm.analizza({1, 16}, params({"41 00"}));
}

TEST(Group1, UserNameWithoutAMatchScreenStopsAfterStoringIt) {
    Wired w;
    // Removes the screen that Wired attached, while the session mock would still return it.
    w.comm.set_giocatore(nullptr);
    EXPECT_CALL(w.dati, set_nome_utente("Anna"));  // then nomeUtente fails: no salva, no choice
    w.comm.analizza({1, 16}, params({"41 00 6E 00 6E 00 61 00"}));
}

// The byte is compared with 1 and not tested for being nonzero, so 02 gives false just as 00 does.
TEST(Group1, SignInResultIsTrueOnlyForOne) {
    Wired w;
    EXPECT_CALL(w.sessione, login_ok(false)).Times(2);
    w.comm.analizza({1, 13}, params({"02"}));
    w.comm.analizza({1, 13}, params({"00"}));
}

TEST(Group1, OtherLengthsAndUnknownCodesAreIgnored) {
    Wired w;  // strict: nothing may be called
    // The first command holds a known code but has three bytes, and {1} has no code at all. Codes
    // 99 and 5 are not in the table. The last one would fit code 2 of group 1, parameter included,
    // but its group is 3.
    w.comm.analizza({1, 16, 3}, params({"41 00"}));
    w.comm.analizza({1}, params({}));
    w.comm.analizza({1, 99}, params({"01"}));
    w.comm.analizza({1, 5}, params({}));
    w.comm.analizza({}, params({}));
    w.comm.analizza({3, 2}, params({"05 00 00 00"}));
}

TEST(Group1, WithoutALiveSessionControllerTheMessageIsDropped) {
    Wired w;
    // A message that arrives while the link is null is lost, not kept for later: after the link is
    // restored only the 6 arrives, and a late 5 would fail the strict mock.
    w.comm.collegamenti.questoBase = nullptr;
    w.comm.analizza({1, 2}, params({"05 00 00 00"}));
    EXPECT_CALL(w.sessione, numeroConnessioniAttive(6));
    w.comm.collegamenti.questoBase = &w.sessione;
    w.comm.analizza({1, 2}, params({"06 00 00 00"}));
}

TEST(Group2, TurnFlagIsTrueOnlyForOne) {
    Wired w;
    EXPECT_CALL(w.giocatore, turno(1, false));
    w.comm.analizza({2, 4}, params({"01 02"}));
}

// Parameter 1 is one byte short in each message: 1 of 2, 1 of 2 and 3 of 4. The name that follows
// in the last two does not make up for it.
TEST(Group2, OneByteDieParameterCallsNothing) {
    Wired w;
    w.comm.analizza({2, 6}, params({"04"}));
    w.comm.analizza({2, 5}, params({"01", "41 00"}));
    w.comm.analizza({2, 11}, params({"00 64 01", "41 00"}));
}

TEST(Group2, MatchStartHandsThisObjectAsTheCommandHandle) {
    Wired w;
    Pig::IGiocatorePigCmd* handle = nullptr;
    {
        InSequence s;
        EXPECT_CALL(w.giocatore, inizia_partita(_, nullptr))
            .WillOnce([&](Pig::IGiocatorePigCmd* h, Pig::PartitaPig*) { handle = h; });
        // The session is told only after the match screen has received its handle, because the
        // sequence covers both mocks.
        EXPECT_CALL(w.sessione, end_partita());
    }
    w.comm.analizza({2, 15}, params({}));
    // The handle has to be the protocol object itself, so that what the screen does with it goes
    // out over the same connection.
    ASSERT_EQ(handle, &w.comm);
    // A roll through the handle is queued as 2,2 although nothing is connected, which lets the
    // resend list serve as evidence.
    handle->roll();
    auto list = w.comm.resend_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(net::parse_client_payload(list[0].dato.dato).message.command, (Bytes{2, 2}));
}

// The parameters would suit code 6, so only the command can be the reason for dropping these: an
// unknown code, three bytes, and no code.
TEST(Group2, UnknownCodesAndOtherLengthsDoNothing) {
    Wired w;
    w.comm.analizza({2, 99}, params({"01 01"}));
    w.comm.analizza({2, 6, 1}, params({"04 01"}));
    w.comm.analizza({2}, params({"04 01"}));
}

TEST(Group2, WithoutAMatchScreenTheMessageIsDropped) {
    Wired w;
    w.comm.set_giocatore(nullptr);
    w.comm.analizza({2, 3}, params({}));
    // In the first half the session still offers a screen although the link is null; from here on
    // it has none either. This newer expectation takes precedence over the one set by Wired.
    EXPECT_CALL(w.sessione, giocatore()).WillRepeatedly(Return(nullptr));
    w.comm.analizza({2, 6}, params({"04 01"}));
}

TEST(Hooks, ConnectionEventsReachTheSessionControllerAndNavigation) {
    Wired w;
    EXPECT_CALL(w.sessione, connessione_in_corso());
    w.comm.connessione_in_corso();
    EXPECT_CALL(w.sessione, connessione_effettuata());
    w.comm.connssione_effettuata();

    // The two answers serve the two reseted calls in turn. The first, true, leads to multi; the
    // second, false, leads nowhere, so multi is called once.
    EXPECT_CALL(w.sessione, multiplayer()).WillOnce(Return(true)).WillOnce(Return(false));
    EXPECT_CALL(w.nav, multi());
    w.comm.reseted();
    w.comm.reseted();

    // The connection's own behaviour, which the protocol replaces: the first screen.
    EXPECT_CALL(w.sessione, multiplayer()).WillOnce(Return(true));
    EXPECT_CALL(w.nav, vaiAPrima());
    // The qualified name bypasses the override. For the same true answer the base goes to
    // vaiAPrima instead of multi.
    w.comm.ComunicazioneBase::reseted();
}

}  // namespace
}  // namespace pig::protocol
