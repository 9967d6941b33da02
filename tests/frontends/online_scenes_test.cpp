// The online scenes as the terminal shows them, on a headless engine with no server listening:
// every scene and window in every language, the menu's way into the online path by identity
// mode, the guest sign-in driven with the keys, the sign and message for an absent server, and
// the way back after an online match.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "account/dati_online.hpp"
#include "app/class_state.hpp"
#include "app/comportamenti.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/server_address.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "friends/lista_amici.hpp"
#include "frontends/controls.hpp"
#include "frontends/renderer.hpp"
#include "frontends/terminal_config.hpp"
#include "match_screen/giocatore_main.hpp"
#include "net/bytes.hpp"
#include "net/message.hpp"
#include "net/text.hpp"
#include "rules/partita_pig.hpp"
#include "session/parametri_comunicazione.hpp"
#include "texts/binders.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/lingue.hpp"
#include "texts/musica_casuale.hpp"
#include "ui/messaggio_a_scomparsa.hpp"

namespace pig::frontends {
namespace {

using app::Navigation;
namespace scena = app::scena;
namespace lines = texts::lines;
constexpr float kFrame = 1.0f / 60;

// A loopback port on which nothing listens, held for the test's whole run: bound and never
// listened on, so a connection is refused and no other program can take the port meanwhile.
class ClosedPort {
  public:
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no free loopback port");
        port_ = ntohs(a.sin_port);
    }
    ~ClosedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::int32_t port() const { return port_; }

  private:
    int fd_;
    std::int32_t port_ = 0;
};

struct Identita {
    const char* nome;
    int settato, giocoLoggato, giocoGuest;
    std::uint64_t id;
};
constexpr Identita kNessuna{"none", 0, 0, 0, 0};
constexpr Identita kOspite{"guest", 1, 0, 1, 0};
constexpr Identita kAccount{"account", 1, 1, 0, 77};

class OnlineScenesTest : public testing::Test {
  protected:
    OnlineScenesTest() {
        engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
        reset();
        app::set_server_address("127.0.0.1", closed_.port());
        app::register_scenes(e);
        const auto config = TerminalConfig::load();
        controls.emplace(e, config.bindings, [] { Navigation::back(); });
        // Modal windows as the terminal has them.
        renderer.set_windows(config.windows);
    }
    ~OnlineScenesTest() override {
        e.clear();
        reset();
        app::clear_server_address();
    }
    static void reset() {
        app::reset_class_state();
        engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
        Pig::PartitaPig::seed(1);
        MusicaCasuale::seed(1);
        // Whatever the machine's locale, the texts are English unless a test says otherwise.
        engine::settings().set_string("lingua", "ENGLISH");
        engine::settings().set_string("numero_lingue", "7");
    }

    // The identity as a previous run left it in the settings store.
    static void store(const Identita& id) {
        auto& s = engine::settings();
        s.set_int("settato", id.settato);
        s.set_int("giocoLoggato", id.giocoLoggato);
        s.set_string("id", std::to_string(id.id));
        s.set_int("pin", 123456);
        s.set_int("auth", 0);
        s.set_string("link_auth", "0");
        s.set_string("nome_utente", id.id ? "Conto" : "Ospite");
        s.set_int("giocoGuest", id.giocoGuest);
    }

    void start() {
        // An age given on an earlier start: the age screen is asked for once only.
        if (!engine::settings().has_key("age")) engine::settings().set_int("age", 30);
        e.load_scene_now(scena::avvio);
        frame();
        frame();
    }
    void frame() {
        e.step(kFrame);
        renderer.draw(e, out);
        controls->set_targets(renderer.targets(), out.size(), renderer.top_window());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool frames_until(const std::function<bool()>& cond, int limit = 60 * 30) {
        for (int i = 0; i < limit; ++i) {
            if (cond()) return true;
            frame();
        }
        return cond();
    }
    std::string screen() const { return out.text(); }
    bool shows(const std::string& s) const { return screen().find(s) != std::string::npos; }
    engine::GameObject* find(const char* path) const { return find_object(e, path); }
    bool active(const char* path) const {
        auto* o = find(path);
        return o && o->active_in_hierarchy();
    }
    std::string focused_name() const {
        return e.focus() ? e.focus()->game_object().name() : std::string("<none>");
    }

    // The data messages queued for the server, as the hex of their command bytes and of their
    // first parameter.
    std::vector<std::pair<std::string, std::string>> queued() const {
        std::vector<std::pair<std::string, std::string>> out;
        auto& c = ParametriComunicazioneBase::comunicazione;
        if (!c) return out;
        for (const auto& m : c->resend_list()) {
            auto p = net::parse_client_payload(m.dato.dato);
            out.emplace_back(net::to_hex(p.message.command),
                             p.message.params.size() > 1 ? net::to_hex(p.message.params[1]) : "");
        }
        return out;
    }

    ClosedPort closed_;
    engine::Engine e;
    SceneRenderer renderer{picture_table()};
    CellBuffer out{CellSize{80, 24}};
    std::optional<Controls> controls;
};

// Every label under `root` that is on screen shows its whole text, and every bound one has one.
void expect_texts_shown(const engine::GameObject& root, const std::string& screen,
                        const std::string& where) {
    std::vector<const engine::GameObject*> stack{&root};
    while (!stack.empty()) {
        const auto* o = stack.back();
        stack.pop_back();
        if (!o->active_in_hierarchy()) continue;
        for (const auto& c : o->children()) stack.push_back(c.get());
        if (o->get<LeggiTestiGenerici>()) {
            EXPECT_FALSE(o->get<engine::Label>()->text.empty()) << where << ": " << o->name();
        }
        if (const auto* f = o->get<engine::InputField>()) {
            EXPECT_FALSE(f->placeholder.empty()) << where << ": " << o->name();
        }
        const auto* l = o->get<engine::Label>();
        if (!l || l->text.empty()) continue;
        // A text cut by its cells is not found whole; wrapped texts are checked line by line.
        std::size_t from = 0;
        const std::string& t = l->text;
        bool whole = screen.find(t) != std::string::npos;
        if (!whole && t.find('\n') != std::string::npos) {
            whole = true;
            while (from <= t.size()) {
                const auto nl = t.find('\n', from);
                const std::string part = t.substr(from, nl == std::string::npos ? nl : nl - from);
                if (!part.empty() && screen.find(part) == std::string::npos) whole = false;
                if (nl == std::string::npos) break;
                from = nl + 1;
            }
        }
        EXPECT_TRUE(whole) << where << ": " << o->name() << " \"" << t << "\" is cut\n" << screen;
    }
}

TEST_F(OnlineScenesTest, EveryOnlineSceneAndWindowFitsEightyByTwentyFourInEveryLanguage) {
    const char* windows[] = {"Messaggio", "SceltaNome", "Conferma", "Connessione", "Attesa"};
    struct Vista {
        int scena;
        std::vector<const char*> viste;  // the scene's own panels, shown one at a time
    };
    const Vista scene[] = {
        {scena::accesso, {}},
        {scena::prima, {}},
        {scena::multi,
         {"Multi/Scatto", "Multi/Torneo", "Multi/Invita", "Multi/MsgInvito", "GiocatoriOnline"}},
        {scena::lista_amici, {}},
        {scena::partita, {"Partita/Cartellone", "Partita/TuoTurno"}}};
    for (const auto& language : texts::languages) {
        const std::string lang(language.name);
        reset();
        store(kOspite);  // the menu holds the online windows only for a player online
        engine::settings().set_string("lingua", lang);
        engine::settings().set_string("numero_lingue", "7");
        start();
        for (const auto& s : scene) {
            const std::string where = lang + " scene " + std::to_string(s.scena);
            pig::account::Navigazione::vai(s.scena);
            frame();
            frame();
            ASSERT_EQ(e.scene_index(), s.scena) << where;
            // The "connecting" sign (up: no server listens) is drawn over everything: it is
            // checked alone, like the windows.
            ParametriComunicazione::questo->cartello_connessione_in_corso = {};
            find("Connessione")->set_active(false);
            frame();
            for (const auto& root : e.roots()) expect_texts_shown(*root, screen(), where);
            std::vector<const char*> all(std::begin(windows), std::end(windows));
            all.insert(all.end(), s.viste.begin(), s.viste.end());
            for (const char* name : all) {
                engine::GameObject* w = find(name);
                ASSERT_NE(w, nullptr) << where << ": " << name;
                if (std::string(name) == "GiocatoriOnline") {
                    // The news panel: open it (its handle's tap) and let it slide up.
                    w->get<MessaggioAScomparsa>()->onClick();
                    frames_until([&] {
                        return w->get<MessaggioAScomparsa>()->stato ==
                               StatoApertura::inAttesaChiusura;
                    });
                    expect_texts_shown(*w, screen(), where + " " + name);
                    continue;
                }
                w->set_active(true);
                for (auto* c : {find("Messaggio/Ok"), find("Connessione/NessunServer")})
                    if (c) c->set_active(true);
                frame();
                expect_texts_shown(*w, screen(), where + " " + name);
                w->set_active(false);
                frame();
            }
        }
    }
}

TEST_F(OnlineScenesTest, TheMenusMultiplayerGoesByTheIdentityMode) {
    struct Case {
        Identita identita;
        int scena;
        bool amici;  // the Friends entry is shown
    };
    const Case cases[] = {{kNessuna, scena::accesso, false},
                          {kOspite, scena::multi, true},
                          {kAccount, scena::multi, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identita.nome);
        e.clear();
        reset();
        store(c.identita);
        start();
        ASSERT_EQ(e.scene_index(), scena::prima);
        EXPECT_EQ(active("Menu/Amici"), c.amici);
        // Only a player who plays online keeps the connection going from the menu.
        EXPECT_EQ(find("Sessione") != nullptr, c.identita.settato != 0);
        // The single-player match stays preselected; the keys reach Multiplayer.
        EXPECT_EQ(focused_name(), "GiocoSingolo");
        while (focused_name() != "Multiplayer") {
            controls->next();
            ASSERT_NE(focused_name(), "GiocoSingolo") << "Multiplayer is not reachable";
        }
        controls->enter();
        frame();
        EXPECT_EQ(e.scene_index(), c.scena);
    }
}

TEST_F(OnlineScenesTest, AGuestNamedWithTheKeysIsSignedInAndNoServerNeverBlocksTheWayBack) {
    start();
    e.find("Multiplayer")->get<engine::Button>()->click();
    frame();
    frame();
    ASSERT_EQ(e.scene_index(), scena::accesso);
    // The assets configure no provider's client id: no account button.
    EXPECT_FALSE(shows(LeggiTesti::leggiRiga(lines::accesso_google))) << screen();
    EXPECT_FALSE(shows(LeggiTesti::leggiRiga(lines::accesso_apple))) << screen();
    ASSERT_EQ(focused_name(), "Ospite");

    controls->enter();
    ASSERT_TRUE(frames_until([&] { return active("SceltaNome"); })) << screen();
    EXPECT_TRUE(controls->typing()) << "the name field has not the focus: " << focused_name();
    for (char32_t ch : std::u32string(U"Anna")) controls->character(ch);
    frame();
    EXPECT_TRUE(shows("Anna")) << screen();
    controls->enter();  // ends the typing; the window's OK is next
    frame();
    EXPECT_EQ(focused_name(), "Ok");
    controls->enter();
    frame();

    EXPECT_FALSE(active("SceltaNome"));
    EXPECT_EQ(DatiOnline::giocoGuest, 1);
    EXPECT_EQ(DatiOnline::settato, 1);
    EXPECT_EQ(DatiOnline::nome_utente, "Anna");
    EXPECT_EQ(engine::settings().get_string("nome_utente"), "Anna");
    // Language and game number first, then the guest's name, all queued for the server.
    const auto q = queued();
    ASSERT_GE(q.size(), 3u);
    const auto tail = std::vector(q.end() - 3, q.end());
    EXPECT_EQ(tail[0].first, "01 21");
    EXPECT_EQ(tail[1].first, "01 1F");
    EXPECT_EQ(tail[1].second, "0F 00 00 00 00 00 00 00");
    EXPECT_EQ(tail[2].first, "01 26");
    EXPECT_EQ(tail[2].second, "41 00 6E 00 6E 00 61 00");
    EXPECT_TRUE(frames_until([&] {
        return shows(LeggiTesti::leggiRiga(lines::multi_waiting_sign_in));
    })) << screen();

    // Nothing answers: the sign says so, with the address, and the frames go on.
    ASSERT_TRUE(frames_until([&] { return active("Connessione/NessunServer"); },
                             static_cast<int>(60 * (app::AvvisoNessunServer::kSecondi + 20))))
        << screen();
    EXPECT_TRUE(shows(LeggiTesti::leggiRiga(lines::terminal_no_server))) << screen();
    EXPECT_TRUE(shows(":" + std::to_string(app::server_address().port))) << screen();
    controls->escape();
    controls->escape();
    frame();
    EXPECT_EQ(e.scene_index(), scena::prima);
    // A guest now: the menu's Multiplayer goes straight to the multiplayer screen.
    e.find("Multiplayer")->get<engine::Button>()->click();
    frame();
    EXPECT_EQ(e.scene_index(), scena::multi);
}

TEST_F(OnlineScenesTest, TheMultiplayerViewsTakeTheKeysAndTheQuickRoomIsEnteredAndLeft) {
    store(kOspite);
    start();
    Navigation::multi();
    frame();
    frame();
    ASSERT_EQ(e.scene_index(), scena::multi);
    EXPECT_EQ(focused_name(), "Scatto");
    // The server tells the user name while the screen is up: the label follows it.
    DatiOnline::nome_utente = "Zoe";
    frame();
    EXPECT_EQ(find("Multi/NomeUtente")->get<engine::Label>()->text, "Zoe");
    auto count = [&](const char* cmd) {
        int n = 0;
        for (const auto& m : queued()) n += m.first == cmd;
        return n;
    };
    const int leaves_before = count("01 1E");
    EXPECT_GE(leaves_before, 1) << "the main view leaves any quick room";

    controls->enter();
    frame();
    frame();
    EXPECT_TRUE(active("Multi/Scatto/Stanza"));
    EXPECT_FALSE(active("Multi/Principale"));
    EXPECT_EQ(count("01 1D"), 1);
    EXPECT_EQ(focused_name(), "Esci");
    controls->enter();
    frame();
    frame();
    EXPECT_EQ(find("Multi/Scatto/Stanza"), nullptr);
    EXPECT_TRUE(active("Multi/Principale"));
    EXPECT_EQ(count("01 1E"), leaves_before + 1);
    EXPECT_EQ(focused_name(), "Scatto") << "the focus goes back where it was";

    // The invitation view: the code field has the focus; Create sends it.
    e.find("Invito")->get<engine::Button>()->click();
    frame();
    EXPECT_TRUE(active("Multi/Invita"));
    ASSERT_TRUE(controls->typing());
    for (char32_t ch : std::u32string(U"ab12")) controls->character(ch);
    controls->enter();
    frame();
    EXPECT_EQ(focused_name(), "Crea");
    controls->enter();
    frame();
    EXPECT_EQ(queued().back().first, "01 20");
    EXPECT_EQ(
        queued().back().second,
        net::to_hex(GestioneServer::TCPBinario::ConvertitoreStringa::FromString("CREATE:ab12")));
}

TEST_F(OnlineScenesTest, AfterAnOnlineMatchTheWayBackHasTheFocusAndLeavingGivesTheMatchUp) {
    store(kOspite);
    start();
    Navigation::multi();
    frame();
    pig::account::Navigazione::vaiAPartita();
    frame();
    frame();
    ASSERT_EQ(e.scene_index(), scena::partita);
    GiocatoreMain* gm = GiocatoreMain::questo.get();
    ASSERT_NE(gm, nullptr);
    EXPECT_TRUE(gm->multiplayer);
    ASSERT_EQ(gm->sessione(), ParametriComunicazione::questo.get());

    gm->risultato1(Stato_Vittoria::vinto);
    ASSERT_TRUE(frames_until([&] { return active("Partita/Cartellone"); }));
    frames(5);
    controls->tap();
    ASSERT_TRUE(frames_until([&] { return !active("Partita/Cartellone"); }));
    frame();
    if (e.find("AdvertPanel")) {
        controls->tap();
        frames(3);
    }
    EXPECT_EQ(focused_name(), "Esci");
    EXPECT_TRUE(shows(LeggiTesti::leggiRiga(lines::terminal_back_to_multiplayer))) << screen();
    controls->enter();
    frame();
    EXPECT_EQ(e.scene_index(), scena::multi);
    bool left = false;
    for (const auto& m : queued()) left |= m.first == "01 30";
    EXPECT_TRUE(left) << "leaving the match screen gives the match up (1, 48)";
}

// q on the online match asks before it gives the match up: Escape keeps the match, Yes leaves.
TEST_F(OnlineScenesTest, LeavingTheOnlineMatchAsksFirst) {
    store(kOspite);
    start();
    Navigation::multi();
    frame();
    pig::account::Navigazione::vaiAPartita();
    frames(2);
    ASSERT_EQ(e.scene_index(), scena::partita);
    const auto gave_up = [&] {
        bool left = false;
        for (const auto& m : queued()) left |= m.first == "01 30";
        return left;
    };
    const std::string question = LeggiTesti::leggiRiga(lines::question_abandon);

    controls->back();
    frame();
    EXPECT_TRUE(shows(question)) << screen();
    controls->escape();
    frames(2);
    EXPECT_EQ(e.scene_index(), scena::partita);
    EXPECT_FALSE(shows(question)) << screen();
    EXPECT_FALSE(gave_up()) << "No keeps the match";

    controls->back();
    frame();
    ASSERT_TRUE(shows(question)) << screen();
    controls->enter();
    frames(2);
    EXPECT_EQ(e.scene_index(), scena::prima);
    EXPECT_TRUE(gave_up()) << "Yes leaves, and the match is given up";
}

TEST_F(OnlineScenesTest, FriendsAreOneTerminalRowEachWithTheirSwitchAndInvite) {
    store(kAccount);
    ListaAmici::aggiungiAmico(1, "Bea", true, Stato::attivo, true);
    ListaAmici::aggiungiAmico(2, "Carlo", false, Stato::bloccato, false);
    ListaAmici::aggiungiAmico(3, "Aldo", true, Stato::n_a, true);
    start();
    pig::account::Navigazione::vaiAListaAmici();
    frame();
    frame();
    ASSERT_EQ(e.scene_index(), scena::lista_amici);
    // The name field has the focus: typing a name is the first thing to do here.
    EXPECT_TRUE(controls->typing());

    // n_a first, then by name; one row each from row 5 down.
    const auto rows = [&] {
        std::vector<std::string> r;
        std::string line;
        for (char c : screen() + "\n") {
            if (c != '\n') {
                line += c;
                continue;
            }
            r.push_back(line);
            line.clear();
        }
        return r;
    }();
    ASSERT_GE(rows.size(), 8u);
    const auto row_of = [&](const std::string& name) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(name) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(row_of("Aldo"), 5) << screen();
    EXPECT_EQ(row_of("Bea"), 6) << screen();
    EXPECT_EQ(row_of("Carlo"), 7) << screen();
    // Only the active friend, online and free, can be asked to play now.
    EXPECT_NE(rows[6].find(LeggiTesti::leggiRiga(lines::multi_friend_play_now)), std::string::npos)
        << rows[6];
    EXPECT_EQ(rows[5].find(LeggiTesti::leggiRiga(lines::multi_friend_invite)), std::string::npos)
        << rows[5];
    EXPECT_NE(rows[6].find("[x]"), std::string::npos) << rows[6];
    EXPECT_NE(rows[7].find("[ ]"), std::string::npos) << rows[7];

    // The keys reach the rows: Tab to Bea's invite, Enter sends the request to play.
    controls->escape();
    for (int i = 0; i < 20 && !(focused_name() == "Invita" &&
                                e.focus()->game_object().parent()->get<AmicoView>()->a.id == 1);
         ++i)
        controls->next();
    ASSERT_EQ(focused_name(), "Invita");
    controls->enter();
    frame();
    ASSERT_FALSE(queued().empty());
    EXPECT_EQ(queued().back().first, "01 16");
    EXPECT_EQ(queued().back().second, "01 00 00 00 00 00 00 00");
}

TEST_F(OnlineScenesTest, AFriendsInvitationIsConfirmedWithTheKeysAndOpensTheMatch) {
    store(kAccount);
    ListaAmici::aggiungiAmico(9, "Bea", true, Stato::attivo, true);
    start();
    Navigation::multi();
    frame();
    frame();
    ASSERT_EQ(e.scene_index(), scena::multi);
    ParametriComunicazione::questo->VuoiGiocareCon(9, "d", "c");
    ASSERT_TRUE(frames_until([&] { return active("Conferma"); }));
    frame();
    EXPECT_TRUE(shows("Vuoi giocare con: Bea")) << screen();
    EXPECT_EQ(focused_name(), "Si");
    controls->enter();
    frame();
    EXPECT_EQ(e.scene_index(), scena::partita);
    ASSERT_FALSE(queued().empty());
    EXPECT_EQ(queued().back().first, "01 29");
    EXPECT_EQ(queued().back().second, "09 00 00 00 00 00 00 00");
}

TEST_F(OnlineScenesTest, ACancelledGuestNameLeavesTheStartScreenUsable) {
    start();
    Navigation::accesso();
    frame();
    frame();
    ASSERT_EQ(e.scene_index(), scena::accesso);
    controls->enter();
    ASSERT_TRUE(frames_until([&] { return active("SceltaNome"); }));
    EXPECT_TRUE(active("Attesa"));
    find("SceltaNome/Annulla")->get<engine::Button>()->click();
    frame();
    EXPECT_FALSE(active("SceltaNome"));
    EXPECT_FALSE(active("Attesa"));
    EXPECT_EQ(e.scene_index(), scena::accesso);
    EXPECT_TRUE(shows(LeggiTesti::leggiRiga(lines::multi_play_as_guest))) << screen();
    // Nothing went to the server, and the guest choice can be made again.
    for (const auto& m : queued()) EXPECT_NE(m.first, "01 26");
    EXPECT_EQ(focused_name(), "Ospite") << "the focus comes back with the screen";
    controls->enter();
    EXPECT_TRUE(frames_until([&] { return active("SceltaNome"); }));
}

}  // namespace
}  // namespace pig::frontends
