// The identity store: every change of identity with its flags, events, scene and saved keys;
// the restore from the settings store and the automatic sign-in it starts; the sign-in again on
// a new session; the whole path over a real loopback connection.
#include <algorithm>
#include <functional>
#include <optional>

#include "../net/loopback_peer.hpp"
#include "fixture.hpp"
#include "net/frame.hpp"
#include "test_wait.hpp"
#include "texts/nome_utente.hpp"
#include "texts/opzioni.hpp"

// g++ 12 at -O3 sees the strings of the rows' aggregates below as maybe uninitialised (a false
// report of its own; clang and g++ at -O0 are silent).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace account_test {
namespace {

// The whole identity as one value. The rows below fill it by position: account flag, guest flag,
// settato, then id, pin, auth, link_auth and name. The defaulted comparison covers all eight
// fields.
struct Identita {
    std::int32_t giocoLoggato, giocoGuest, settato;
    std::uint64_t id;
    std::int32_t pin, auth;
    std::uint64_t link_auth;
    std::string nome_utente;
    bool operator==(const Identita&) const = default;
};

// Lets a failed comparison print the fields by name.
std::ostream& operator<<(std::ostream& os, const Identita& i) {
    return os << "{loggato " << i.giocoLoggato << ", guest " << i.giocoGuest << ", settato "
              << i.settato << ", id " << i.id << ", pin " << i.pin << ", auth " << i.auth
              << ", link_auth " << i.link_auth << ", nome '" << i.nome_utente << "'}";
}

// Copies the class-wide fields into a value, in the order Identita declares them.
Identita attuale() {
    return {DatiOnline::giocoLoggato, DatiOnline::giocoGuest, DatiOnline::settato,
            DatiOnline::id,           DatiOnline::pin,        DatiOnline::auth,
            DatiOnline::link_auth,    DatiOnline::nome_utente};
}

// Assigns the fields directly instead of calling an operation such as GiocoOnline, so a test can
// start from any combination of flags.
void imposta(const Identita& i) {
    DatiOnline::giocoLoggato = i.giocoLoggato;
    DatiOnline::giocoGuest = i.giocoGuest;
    DatiOnline::settato = i.settato;
    DatiOnline::id = i.id;
    DatiOnline::pin = i.pin;
    DatiOnline::auth = i.auth;
    DatiOnline::link_auth = i.link_auth;
    DatiOnline::nome_utente = i.nome_utente;
}

// The eight keys in their stored forms; empty when a key is missing or has the other type.
std::optional<Identita> salvata() {
    const auto& s = settings();
    auto i = [&](const char* k) { return s.find_int(k); };
    // The two 64-bit values are stored as decimal text, as the integer entries hold 32 bits. Text
    // without a leading number makes stoull throw instead of giving an empty result.
    auto u = [&](const char* k) -> std::optional<std::uint64_t> {
        auto t = s.find_string(k);
        if (!t) return std::nullopt;
        return std::stoull(*t);
    };
    auto settato = i("settato"), loggato = i("giocoLoggato"), pin = i("pin"), auth = i("auth"),
         guest = i("giocoGuest");
    auto id = u("id"), link = u("link_auth");
    auto nome = s.find_string("nome_utente");
    // A single missing key empties the whole result, so comparing it with an expected identity
    // fails instead of passing on a partial save.
    if (!settato || !loggato || !pin || !auth || !guest || !id || !link || !nome)
        return std::nullopt;
    return Identita{*loggato, *guest, *settato, *id, *pin, *auth, *link, *nome};
}

// The pin held while no account has supplied one; the rows use it to show that an operation left
// the pin alone.
constexpr std::int32_t P0 = DatiOnline::pin_iniziale;
// Id, pin, auth and link_auth all differ, so a value written to the wrong field shows up in the
// comparison.
const Identita kAccount{1, 0, 1, 42, 111111, 7, 9001, "Anna"};
const Identita kGuest{0, 1, 1, 0, P0, 0, 0, "Bea"};
const Identita kNiente{0, 0, 0, 0, P0, 0, 0, ""};

// No scene has this number, as the fixture registers 0 to 8.
constexpr int kNessuna = -1;

// Where the player is when the operation runs. The last two set one flag each on the session
// controller, altro sets neither, and nessun_protocollo also takes away the protocol object.
enum class Schermo { nessun_protocollo, altro, multiplayer, sceltaBase };

// One row: start from prima on the given screen, run operazione and one frame, then compare
// everything the operation may have touched with the remaining fields.
struct Transizione {
    const char* nome;
    Identita prima;
    Schermo schermo;
    std::function<void()> operazione;
    Identita dopo;
    std::vector<std::uint64_t> on_login, on_logout;
    int scena;  // the scene loaded at the end of the frame, or kNessuna
    int finestre_guest;
    bool salva;        // the eight keys hold the state after
    bool riga_di_log;  // "giocoLoggato 0" written
};

TEST_F(AccountFixture, EveryChangeOfIdentitySetsItsFlagsEventsSceneAndSavedKeys) {
    // Above the largest signed 64-bit value, 9223372036854775807, so a link_auth passed or stored
    // through a signed type would not come back equal.
    const std::uint64_t grande = 12345678901234567890ull;
    // clang-format off
    const std::vector<Transizione> casi = {
        {"Login", kAccount, Schermo::altro, [] { DatiOnline::Login(5); },
         {1, 0, 1, 5, 111111, 7, 9001, "Anna"}, {5}, {}, kNessuna, 0, true, false},
        {"Login 0 raises nothing", kGuest, Schermo::altro, [] { DatiOnline::Login(0); },
         {0, 1, 1, 0, P0, 0, 0, "Bea"}, {}, {}, kNessuna, 0, true, false},
        {"GiocoOnline", kGuest, Schermo::altro, [&] { DatiOnline::GiocoOnline(77, 222222, 3, grande); },
         {1, 0, 1, 77, 222222, 3, grande, "Bea"}, {77}, {}, kNessuna, 0, true, false},
        {"GiocoOnline with id 0", kNiente, Schermo::altro, [] { DatiOnline::GiocoOnline(0, 123456, 1, 2); },
         {1, 0, 1, 0, 123456, 1, 2, ""}, {}, {}, kNessuna, 0, true, false},
        {"GiocoLoggatoGuest on the multiplayer screen", kAccount, Schermo::multiplayer,
         [] { DatiOnline::GiocoLoggatoGuest(); },
         {0, 1, 1, 0, 111111, 7, 9001, "Anna"}, {}, {42}, 2, 1, true, true},
        {"GiocoLoggatoGuest, settato waits for LoginGuest", kNiente, Schermo::altro,
         [] { DatiOnline::GiocoLoggatoGuest(); },
         {0, 1, 0, 0, P0, 0, 0, ""}, {}, {}, kNessuna, 1, true, true},
        {"GiocoLoggatoGuest without a protocol object", kAccount, Schermo::nessun_protocollo,
         [] { DatiOnline::GiocoLoggatoGuest(); },
         {0, 1, 1, 0, 111111, 7, 9001, "Anna"}, {}, {42}, kNessuna, 0, true, true},
        {"LoginGuest", kAccount, Schermo::multiplayer, [] { DatiOnline::LoginGuest(); },
         {0, 1, 1, 0, 111111, 7, 9001, "Anna"}, {}, {}, kNessuna, 0, true, true},
        {"GiocoOffline on the base screen keeps the id", kAccount, Schermo::sceltaBase,
         [] { DatiOnline::GiocoOffline(); },
         {0, 0, 0, 42, 111111, 7, 9001, "Anna"}, {}, {42}, 2, 0, true, true},
        {"GiocoOffline elsewhere", kGuest, Schermo::altro, [] { DatiOnline::GiocoOffline(); },
         {0, 0, 0, 0, P0, 0, 0, "Bea"}, {}, {}, kNessuna, 0, true, true},
        {"GiocoSingolo keeps id and settato", kAccount, Schermo::altro, [] { DatiOnline::GiocoSingolo(); },
         {0, 0, 1, 42, 111111, 7, 9001, "Anna"}, {}, {42}, 3, 0, true, true},
        {"Logout", kAccount, Schermo::multiplayer, [] { DatiOnline::Logout(); },
         {1, 0, 0, 0, 111111, 7, 9001, "Anna"}, {}, {}, kNessuna, 0, true, false},
        {"logout keeps the user name", kAccount, Schermo::multiplayer, [] { DatiOnline::logout(); },
         {0, 0, 0, 0, 0, 0, 0, "Anna"}, {}, {}, 1, 0, true, false},
        {"loginOk on the multiplayer screen", kAccount, Schermo::multiplayer, [] { DatiOnline::loginOk(true); },
         kAccount, {}, {}, 2, 0, false, false},
        {"loginOk refused", kAccount, Schermo::sceltaBase, [] { DatiOnline::loginOk(false); },
         kAccount, {}, {}, kNessuna, 0, false, false},
        {"loginOk elsewhere", kAccount, Schermo::altro, [] { DatiOnline::loginOk(true); },
         kAccount, {}, {}, kNessuna, 0, false, false},
    };
    // clang-format on
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // Installs an empty settings store as well, so a key found after the operation was written
        // by this row. It must come before imposta, because it also resets class-wide state.
        pulisci();
        info.clear();
        scene.clear();
        imposta(c.prima);
        sessione = Sessione{};
        sessione.su_multiplayer = c.schermo == Schermo::multiplayer;
        sessione.su_sceltaBase = c.schermo == Schermo::sceltaBase;
        // Set again for each row, so the row that runs without a protocol object does not affect
        // the ones after it.
        Comunicazione::attuale = c.schermo == Schermo::nessun_protocollo ? nullptr : comm.get();
        std::vector<std::uint64_t> login, logout;
        DatiOnline::onLogin.subscribe([&](std::uint64_t id) { login.push_back(id); });
        DatiOnline::onLogout.subscribe([&](std::uint64_t id) { logout.push_back(id); });

        c.operazione();
        // A scene change takes effect at the end of the frame, so without this step the scene list
        // would still be empty.
        frames(1);

        EXPECT_EQ(attuale(), c.dopo);
        EXPECT_EQ(login, c.on_login);
        EXPECT_EQ(logout, c.on_logout);
        // Compares the whole list, so a second load fails the row just as a wrong scene does.
        EXPECT_EQ(scene, c.scena == kNessuna ? std::vector<int>{} : std::vector<int>{c.scena});
        EXPECT_EQ(sessione.finestre_guest, c.finestre_guest);
        if (c.salva) {
            EXPECT_EQ(salvata(), c.dopo);
        } else {
            // One key is enough here: the store began empty, and an operation that saves writes
            // settato along with the other seven.
            EXPECT_FALSE(settings().has_key("settato"));
        }
        EXPECT_EQ(logged(info, "giocoLoggato 0"), c.riga_di_log);
        // The protocol object is shared by all rows, so its list is never emptied between them: a
        // request sent by one row would fail the later rows too.
        EXPECT_TRUE(richieste().empty()) << "no change of identity talks to the server";
    }
}

TEST_F(AccountFixture, OnLoginSeesTheNewIdWhileTheOldAccountIsStillStored) {
    // Leaves account 10 both in the fields and in the settings store, so the handler below has an
    // old value to compare with each new one.
    DatiOnline::GiocoOnline(10, 111111, 1, 100);
    // What the handler sees at the moment of the event, copied because GiocoOnline goes on
    // changing the fields after it returns.
    struct Visto {
        std::uint64_t argomento, id;
        std::int32_t loggato, pin, auth;
        std::uint64_t link_auth;
        std::optional<std::string> id_salvato;
        std::optional<std::int32_t> pin_salvato;
    };
    std::vector<Visto> visti;
    DatiOnline::onLogin.subscribe([&](std::uint64_t a) {
        visti.push_back({a, DatiOnline::id, DatiOnline::giocoLoggato, DatiOnline::pin,
                         DatiOnline::auth, DatiOnline::link_auth, settings().find_string("id"),
                         settings().find_int("pin")});
    });
    DatiOnline::giocoLoggato = 0;  // so that the handler can tell the old flag from the new one
    DatiOnline::GiocoOnline(20, 222222, 2, 200);

    ASSERT_EQ(visti.size(), 1u);
    EXPECT_EQ(visti[0].argomento, 20u);
    // Of the fields, only the id is already new. The flag, pin, auth and link_auth follow after
    // the event, so a handler that needs the new pin would read 111111 here, not 222222.
    EXPECT_EQ(visti[0].id, 20u);
    EXPECT_EQ(visti[0].loggato, 0);
    EXPECT_EQ(visti[0].pin, 111111);
    EXPECT_EQ(visti[0].auth, 1);
    EXPECT_EQ(visti[0].link_auth, 100u);
    // The save comes after the event as well: the store still names account 10 with its own pin.
    EXPECT_EQ(visti[0].id_salvato, "10");
    EXPECT_EQ(visti[0].pin_salvato, 111111);
    // Once the call has returned, fields and store agree on account 20. The name is empty because
    // nothing in this test sets one.
    EXPECT_EQ(salvata(), (Identita{1, 0, 1, 20, 222222, 2, 200, ""}));
}

// One row: archivio fills an empty settings store, a DatiOnline is created over it, and the
// fields, the error log and the requests sent are compared.
struct Ripristino {
    const char* nome;
    std::function<void(SettingsStore&)> archivio;
    bool nonPrima;
    Identita dopo;      // starting from kPrima
    bool errore;        // the reading stopped, and said so
    Richieste inviate;  // once the connection is ready
};

// The rows pin down the reading order: settato and giocoLoggato come before id, then pin, auth,
// link_auth and nome_utente. Whatever was read before a stop stays in force, and the sign-in still
// goes by it.
TEST_F(AccountFixture, RestoreReadsTheKeysInOrderAndStopsAtTheFirstUnreadableOne) {
    // What the class-wide fields hold before the restore: fields after a stop keep these.
    const Identita kPrima{0, 0, 0, 0, P0, 0, 5, "prima"};
    // A complete stored account. Several rows call it and then spoil or change a single key, so
    // the difference in the outcome comes from that key.
    auto account = [](SettingsStore& s) {
        s.set_int("settato", 1);
        s.set_int("giocoLoggato", 1);
        // The largest unsigned 64-bit value, 2^64 - 1, which must still be read whole.
        s.set_string("id", "18446744073709551615");
        s.set_int("pin", 654321);
        s.set_int("auth", 3);
        s.set_string("link_auth", "77");
        s.set_string("nome_utente", "Anna");
        s.set_int("giocoGuest", 0);
    };
    const std::uint64_t max = 18446744073709551615ull;
    const std::vector<Ripristino> casi = {
        {"first start: stops at id, pin keeps its placeholder",
         [](SettingsStore&) {},
         false,
         kPrima,
         true,
         {}},
        {"an account",
         account,
         false,
         {1, 0, 1, max, 654321, 3, 77, "Anna"},
         false,
         {kLingua, kGiocoNumero, login_id_pin(max, 654321)}},
        {"an account, but not on this screen",
         account,
         true,
         {1, 0, 1, max, 654321, 3, 77, "Anna"},
         false,
         {}},
        {"a guest",
         [](SettingsStore& s) {
             s.set_int("settato", 1);
             s.set_int("giocoLoggato", 0);
             s.set_string("id", "0");
             s.set_int("pin", 0);
             s.set_int("auth", 0);
             s.set_string("link_auth", "0");
             s.set_string("nome_utente", "Bea");
             s.set_int("giocoGuest", 1);
         },
         false,
         {0, 1, 1, 0, 0, 0, 0, "Bea"},
         false,
         {kLingua, kGiocoNumero, login_guest("Bea")}},
        {"a text where auth should be: the rest keeps its values",
         [&](SettingsStore& s) {
             account(s);
             // Replaces the integer with a text of the same digits, which does not count as an
             // integer. Auth stays 0 and link_auth 5, while id and pin, read earlier, still go out
             // in the sign-in.
             s.set_string("auth", "3");
         },
         false,
         {1, 0, 1, max, 654321, 0, 5, "prima"},
         true,
         {kLingua, kGiocoNumero, login_id_pin(max, 654321)}},
        {"a signed link_auth",
         [&](SettingsStore& s) {
             account(s);
             // A sign is refused rather than wrapped round to a huge unsigned number, so link_auth
             // stays 5 and the name stays "prima".
             s.set_string("link_auth", "-77");
         },
         false,
         {1, 0, 1, max, 654321, 3, 5, "prima"},
         true,
         {kLingua, kGiocoNumero, login_id_pin(max, 654321)}},
        {"an id beyond 64 bits",
         [&](SettingsStore& s) {
             account(s);
             // One more than the largest value. Id stays 0 and the pin is not reached, but
             // giocoLoggato was already read as 1, so the sign-in goes out with id 0 and the
             // placeholder pin.
             s.set_string("id", "18446744073709551616");
         },
         false,
         {1, 0, 1, 0, P0, 0, 5, "prima"},
         true,
         {kLingua, kGiocoNumero, login_id_pin(0, P0)}},
        {"chosen, then single-player: waits for the connection and sends nothing",
         [&](SettingsStore& s) {
             account(s);
             // With giocoGuest also 0, settato alone starts the wait, and neither kind of sign-in
             // applies when it ends.
             s.set_int("giocoLoggato", 0);
         },
         false,
         {0, 0, 1, max, 654321, 3, 77, "Anna"},
         false,
         {}},
        {"what salva wrote is read back",
         [](SettingsStore&) {
             DatiOnline::GiocoOnline(9, 999999, 4, 8);
             DatiOnline::nome_utente = "Ciro";
             // The name was assigned directly after GiocoOnline had saved, so it reaches the store
             // only through this call.
             DatiOnline::salva();
         },
         false,
         {1, 0, 1, 9, 999999, 4, 8, "Ciro"},
         false,
         {kLingua, kGiocoNumero, login_id_pin(9, 999999)}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        pulisci();
        // Clears away the previous row's DatiOnline before the protocol object is replaced and a
        // new store is created.
        engine.clear();
        errori.clear();
        // A new protocol object starts with an empty resend list, so richieste() returns this
        // row's requests alone.
        comm = std::make_unique<Comunicazione>("127.0.0.1", 1);
        pig::protocol::attach(*comm,
                              {&sessione, nullptr, &pig::account::ProtocolIdentity::instance(),
                               &pig::account::ProtocolNavigation::instance(), &opzioni});
        Comunicazione::attuale = comm.get();
        c.archivio(settings());
        // Must follow archivio, whose last row changes the fields through GiocoOnline; from here
        // on, values other than these can come only from the settings store.
        imposta(kPrima);

        // Ready before the store exists, so the connection causes no delay and the empty list
        // checked below is due to the routine's own wait for a frame.
        Connessione::pronto_a_inviare = true;

        // The restore happens inside this call, when the configured object is activated, so the
        // fields can be checked without running a frame.
        DatiOnline& d = crea_store(c.nonPrima);
        EXPECT_EQ(DatiOnline::vivo(), &d);
        EXPECT_EQ(attuale(), c.dopo);
        EXPECT_EQ(logged(errori, "identity restore stopped"), c.errore);
        EXPECT_EQ(pig::texts::UserNameSource::read(), c.dopo.nome_utente);
        EXPECT_TRUE(richieste().empty()) << "the sign-in waits for the next frame";

        // More frames than the sign-in needs, so a repeated one would show up as extra requests.
        frames(3);
        EXPECT_EQ(richieste(), c.inviate);
    }
}

TEST_F(AccountFixture, TheStoreLoadsItsOptionsAndASecondStoreDoesNotReplaceTheLiveOne) {
    auto& spento = engine.create_object("Opzioni");
    spento.set_active(false);  // its own creation step has not run
    auto& o = spento.add<OpzioniBase>();
    // Shows that the inactive options object has written nothing yet, so the key found below is
    // there because the store was created.
    ASSERT_FALSE(settings().has_key("lingua"));

    DatiOnline& primo = crea_store(false, &o);
    EXPECT_TRUE(settings().has_key("lingua"));
    crea_store(true);
    // The first store stays the live one although the second was created later and ran its own
    // creation step.
    EXPECT_EQ(DatiOnline::vivo(), &primo);
}

TEST_F(AccountFixture, TheAutomaticSignInSendsByTheFlagsOfTheFrameTheConnectionIsReady) {
    // The store holds a guest, so the routine starts its wait under guest flags; the account
    // chosen later shows which flags it goes by.
    settings().set_int("settato", 1);
    settings().set_int("giocoLoggato", 0);
    settings().set_string("id", "0");
    settings().set_int("pin", 0);
    settings().set_int("auth", 0);
    settings().set_string("link_auth", "0");
    settings().set_string("nome_utente", "Bea");
    settings().set_int("giocoGuest", 1);
    // Ready already, but the protocol object comes only with the first online screen.
    Connessione::pronto_a_inviare = true;
    Comunicazione::attuale = nullptr;

    crea_store();
    frames(2);
    // The opposite half: now the protocol object exists but the connection is not ready. Neither
    // condition alone may send anything, and the routine must keep waiting through both.
    Connessione::pronto_a_inviare = false;
    Comunicazione::attuale = comm.get();
    frames(2);
    EXPECT_TRUE(richieste().empty());

    // The player picks an account while the connection is still being opened.
    DatiOnline::GiocoOnline(42, 123456, 1, 2);
    Connessione::pronto_a_inviare = true;
    frames(1);
    // The account chosen during the wait is signed in, not the guest "Bea" whose flags were
    // restored.
    EXPECT_EQ(richieste(), (Richieste{kLingua, kGiocoNumero, login_id_pin(42, 123456)}));
    frames(3);
    EXPECT_EQ(richieste().size(), 3u) << "the routine signs in once";
}

// The account flag is looked at first, then the guest flag. A guest with an empty name sends the
// two opening requests but no sign-in, and with neither flag nothing is sent.
TEST_F(AccountFixture, SignInAgainOnANewSessionByTheFlags) {
    struct Caso {
        const char* nome;
        Identita identita;
        Richieste inviate;
    };
    const std::vector<Caso> casi = {
        {"account", kAccount, {kLingua, kGiocoNumero, login_id_pin(42, 111111)}},
        {"the account wins over a guest flag",
         {1, 1, 1, 42, 111111, 7, 9001, "Anna"},
         {kLingua, kGiocoNumero, login_id_pin(42, 111111)}},
        {"guest", kGuest, {kLingua, kGiocoNumero, login_guest("Bea")}},
        {"guest without a name: language and game number only",
         {0, 1, 1, 0, P0, 0, 0, ""},
         {kLingua, kGiocoNumero}},
        {"neither", {0, 0, 1, 42, 111111, 7, 9001, "Anna"}, {}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        comm = std::make_unique<Comunicazione>("127.0.0.1", 1);
        pig::protocol::attach(*comm,
                              {&sessione, nullptr, &pig::account::ProtocolIdentity::instance(),
                               &pig::account::ProtocolNavigation::instance(), &opzioni});
        Comunicazione::attuale = comm.get();
        imposta(c.identita);
        // Called through the identity object attached to the protocol rather than on DatiOnline.
        // No frame runs before the check, so the requests must be queued by the time the call
        // returns.
        pig::account::ProtocolIdentity::instance().riconnettiti();
        EXPECT_EQ(richieste(), c.inviate);
    }

    errori.clear();
    // Without a protocol object there is nowhere to queue the requests, so the call has to report
    // that in the error log.
    Comunicazione::attuale = nullptr;
    imposta(kAccount);
    DatiOnline::riconnettiti();
    EXPECT_TRUE(logged(errori, "no protocol object"));
}

// The whole path: a stored account, a real connection, the server's grant. The store's routine
// and the connection's own sign-in again both send the account's sign-in, each in order.
TEST_F(AccountFixture, AStoredAccountSignsInOverARealConnectionOnceTheSessionIsGranted) {
    using namespace std::chrono_literals;
    pig::net::testing::LoopbackPeer peer;
    pig::net::ConnectionSettings impostazioni;
    // Short intervals keep the test quick, since connecting advances through repeated checks.
    impostazioni.check_interval_s = 0.02f;
    impostazioni.close_pause = 1ms;
    comm = std::make_unique<Comunicazione>("127.0.0.1", peer.port(), impostazioni);
    pig::protocol::attach(*comm, {&sessione, nullptr, &pig::account::ProtocolIdentity::instance(),
                                  &pig::account::ProtocolNavigation::instance(), &opzioni});
    Comunicazione::attuale = comm.get();
    imposta(kAccount);
    DatiOnline::salva();
    // Clears the fields after saving them, so the id 42 asserted below can only have been restored
    // from the settings store.
    DatiOnline::reset_class_state();
    crea_store();
    ASSERT_EQ(DatiOnline::id, 42u);

    // Advances both ends until the condition holds or the wait gives up. Each try runs an engine
    // frame for the store's routine, steps the connection, which the engine does not do here, and
    // lets the peer accept.
    auto pompa = [&](const std::function<bool()>& p) {
        return pig::test::eventually([&] {
            frames(1);
            comm->Update();
            peer.try_accept();
            return p();
        });
    };
    ASSERT_TRUE(pompa([&] { return peer.connected(); }));
    ASSERT_TRUE(pompa([&] { return peer.read_frame(5ms).has_value(); }));  // the session request
    // The request has arrived but no session is granted yet, so these frames give the store's
    // routine the chance to send too early; the flag must still be false.
    frames(5);
    ASSERT_FALSE(Connessione::pronto_a_inviare.load());
    peer.send(pig::net::frame_session_granted("91"));

    Richieste ricevute;
    ASSERT_TRUE(pompa([&] {
        if (auto f = peer.read_frame(5ms)) {
            const auto p = pig::net::parse_client_payload(f->dato);
            std::vector<std::string> params;
            // Starts at parameter 1 and formats like richieste(), so requests read from the wire
            // compare with the same expected strings as queued ones.
            for (std::size_t k = 1; k < p.message.params.size(); ++k)
                params.push_back(pig::net::to_hex(p.message.params[k]));
            ricevute.push_back(richiesta(pig::net::to_hex(p.message.command), params));
        }
        // Three sign-ins of three requests each make nine.
        return ricevute.size() >= 9;
    })) << ::testing::PrintToString(ricevute);
    // The connection's sign-in, its copy from the resend list, and the store's own.
    const Richieste accesso{kLingua, kGiocoNumero, login_id_pin(42, 111111)};
    // The order is part of the check: each sign-in arrives as language, game number, then id and
    // pin, and the three groups do not interleave.
    EXPECT_EQ(ricevute, (Richieste{accesso[0], accesso[1], accesso[2], accesso[0], accesso[1],
                                   accesso[2], accesso[0], accesso[1], accesso[2]}));
}

}  // namespace
}  // namespace account_test
