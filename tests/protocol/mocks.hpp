// gmock stand-ins for the objects the protocol reaches, and a protocol object wired to them.
// Each mocks every operation of its headless base, so a strict mock sees every call.
#pragma once

#include <gmock/gmock.h>

#include "protocol/headless.hpp"

namespace pig::protocol::testing {

// Provides gmock doubles for the match screen, the session, the identity store and the navigation,
// and Wired, which links them to a protocol object. Calls from the protocol land in the doubles,
// where a test has set its expectations. A test builds a Wired, sets expectations, acts on comm,
// and gmock checks the rest when the Wired is destroyed. Connection state that belongs to the
// class outlives a single object, so each Wired resets it first.
class MockGiocatore : public HeadlessMatchScreen {
  public:
    // With override in the list, a changed signature in the base stops the build instead of
    // leaving a mock that is no longer called.
    MOCK_METHOD(void, valore_dado, (std::uint8_t, std::uint8_t), (override));
    MOCK_METHOD(void, valore_mano, (std::uint8_t, std::uint8_t), (override));
    MOCK_METHOD(void, valore_totale, (std::uint8_t, std::uint8_t), (override));
    MOCK_METHOD(void, valore_azione, (Pig::Azione, std::uint8_t), (override));
    MOCK_METHOD(void, valore_rotolo_dado, (const std::vector<std::uint8_t>&, std::uint8_t),
                (override));
    MOCK_METHOD(void, risultato, (Stato_Vittoria, const Pig::Classifica&), (override));
    MOCK_METHOD(void, rimosso, (Pig::motivo_rimozione, const std::string&, std::uint8_t),
                (override));
    MOCK_METHOD(void, turno, (std::uint8_t, bool), (override));
    MOCK_METHOD(void, inizia_partita, (Pig::IGiocatorePigCmd*, Pig::PartitaPig*), (override));
    MOCK_METHOD(void, fine_partita, (), (override));
    MOCK_METHOD(void, lista_giocatori, (const Pig::Classifica&, std::uint8_t), (override));
    MOCK_METHOD(void, supero, (), (override));
    MOCK_METHOD(void, setta_nome_utente, (const std::string&), (override));
    MOCK_METHOD(void, valore_rotolo_dado1, (std::uint8_t, std::uint8_t), (override));
    MOCK_METHOD(void, punti_giocatore_finale,
                (const std::string&, std::uint8_t, std::uint8_t, bool, std::uint8_t), (override));
    MOCK_METHOD(void, giocatore_f, (const std::string&, std::uint8_t), (override));
    MOCK_METHOD(void, tuo_turno_di_gioco, (std::uint8_t), (override));
    MOCK_METHOD(void, risultato1, (Stato_Vittoria), (override));
};

// Takes notifications but also answers questions: multiplayer, sceltaBase and giocatore return
// values that steer the protocol. Without an action gmock returns false or a null pointer for
// them, so a test that needs another answer has to set it.
class MockSessione : public HeadlessSession {
  public:
    // The const belongs in the list, because the method would not override the base's const one
    // without it.
    MOCK_METHOD(bool, multiplayer, (), (const, override));
    MOCK_METHOD(bool, sceltaBase, (), (const, override));
    MOCK_METHOD(void, connessione_in_corso, (), (override));
    MOCK_METHOD(void, connessione_effettuata, (), (override));
    MOCK_METHOD(void, set_cartello_connessione_in_corso_attivo, (bool), (override));
    MOCK_METHOD(void, numeroConnessioniAttive, (std::int32_t), (override));
    MOCK_METHOD(void, numeroGiocatoriScatto, (std::int32_t), (override));
    MOCK_METHOD(void, GiocareConOk, (std::uint64_t, bool), (override));
    MOCK_METHOD(void, InvitoNonValido, (std::uint64_t, const std::string&), (override));
    MOCK_METHOD(void, InvitoValido, (std::uint64_t, const std::string&), (override));
    MOCK_METHOD(void, LiberoAmico, (std::uint64_t), (override));
    MOCK_METHOD(void, ListaAmico, (std::uint64_t, const std::string&, bool, std::uint8_t, bool),
                (override));
    MOCK_METHOD(void, LoginAmico, (std::uint64_t), (override));
    MOCK_METHOD(void, LogoutAmico, (std::uint64_t), (override));
    MOCK_METHOD(void, login_ok, (bool), (override));
    MOCK_METHOD(void, PutIdPinAuthAuthLink,
                (std::uint64_t, std::int32_t, std::int32_t, std::uint64_t), (override));
    MOCK_METHOD(void, PutNome, (const std::string&), (override));
    MOCK_METHOD(void, OccupatoAmico, (std::uint64_t), (override));
    MOCK_METHOD(void, sign_up_required, (), (override));
    MOCK_METHOD(void, VuoiGiocareCon, (std::uint64_t, const std::string&, const std::string&),
                (override));
    MOCK_METHOD(void, NomeGiaScelto, (), (override));
    MOCK_METHOD(void, inizia_partita_richiesta, (), (override));
    MOCK_METHOD(void, end_partita, (), (override));
    MOCK_METHOD(void, giocatore_abbandona, (const std::string&), (override));
    MOCK_METHOD(void, codice_invito_ok, (const std::string&), (override));
    MOCK_METHOD(void, msg, (const std::string&), (override));
    MOCK_METHOD(void, apri_scelta_partita, (), (override));
    MOCK_METHOD(void, login_guest, (), (override));
    // Lets the protocol find the match screen through the session. The default would be null, so
    // the tests that need a screen supply their own mock here.
    MOCK_METHOD(IGiocatoreMain*, giocatore, (), (override));
};

// Stands in for the stored identity. Its riconnettiti does nothing by itself; a test that wants a
// sign-in gives it an action that performs one.
class MockDatiOnline : public HeadlessIdentity {
  public:
    MOCK_METHOD(void, set_nome_utente, (const std::string&), (override));
    MOCK_METHOD(void, salva, (), (override));
    MOCK_METHOD(void, riconnettiti, (), (override));
    MOCK_METHOD(void, logout, (), (override));
};

// Two separate targets, so a test can tell which screen a reset led to.
class MockNavigazione : public HeadlessNavigation {
  public:
    MOCK_METHOD(void, vaiAPrima, (), (override));
    MOCK_METHOD(void, multi, (), (override));
};

// A protocol object linked to strict mocks; it never connects unless Update is called.
struct Wired {
    ::testing::StrictMock<MockGiocatore> giocatore;
    ::testing::StrictMock<MockSessione> sessione;
    ::testing::StrictMock<MockDatiOnline> dati;
    ::testing::StrictMock<MockNavigazione> nav;
    // A plain object rather than a mock, since the protocol only reads a language from it. The
    // text turns up unchanged as the first sign-in parameter.
    FixedLanguage opzioni{"ITALIANO"};
    // Declared after the doubles it points to, so it is destroyed before them and its links stay
    // valid for its whole life.
    Comunicazione comm{"127.0.0.1", 1};

    Wired() {
        // Clears class-wide state an earlier test may have left. It runs after comm has been
        // constructed, as members are built before the constructor body.
        TieniConnessione::Connessione::reset_class_state();
        // The pointers go in this order: session, match screen, identity, navigation, options.
        // Wired keeps ownership of the objects.
        attach(comm, {&sessione, &giocatore, &dati, &nav, &opzioni});
        // Looking up the screen is not what most tests are about, but a strict mock would fail on
        // it. Any number of calls is therefore allowed, including none. An expectation that a test
        // adds later for the same method is tried first.
        EXPECT_CALL(sessione, giocatore())
            .Times(::testing::AnyNumber())
            .WillRepeatedly(::testing::Return(&giocatore));
    }
};

}  // namespace pig::protocol::testing
