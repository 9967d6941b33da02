// A headless engine with scene 3 built into it, fixed frames of 1/60 s, clean class-wide state,
// English texts from the source tree's assets, and a record of the sounds that start.
//
// Two ways to drive it: as built (offline: the controller plays against the computer from its
// first frame), or `online()` before the first frame, which configures a stand-in session
// controller so that no match starts and the test sends the events itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/class_state.hpp"
#include "app/scena_partita.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "log/log.hpp"
#include "match_screen/giocatore_main.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "services/admob_ads.hpp"
#include "services/ads_sdk.hpp"
#include "services/main_ads.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/opzioni.hpp"

using pig::log::LogLevel;

using pig::log::set_log_capture;

namespace match_test {

using namespace pig::engine;
constexpr float kFrame = 1.0f / 60.0f;

inline void reset_class_state() {
    pig::app::reset_class_state();
    install_settings(std::make_unique<MemorySettingsStore>());
    set_log_capture({});
    // A fixed generator: the computer's choices and the spinning faces replay.
    Pig::PartitaPig::seed(1);
}

// The online session controller as the match screen sees it.
class FakeSession : public Behaviour, public pig::match_screen::OnlineSession {
  public:
    bool login = true;
    int aperture = 0;
    Handle<Label> label;
    bool on_login_screen() const override { return login; }
    void apri_scelta_partita() override { ++aperture; }
    Label* user_name_label() const override { return label.get(); }
};

// The command handle of an online match.
class FakeCmd : public Pig::IGiocatorePigCmd {
  public:
    int rolls = 0;
    int holds = 0;
    bool fail = false;
    void roll() override {
        ++rolls;
        if (fail) throw std::runtime_error("send failed");
    }
    void hold() override { ++holds; }
};

struct SceneFixture : ::testing::Test {
    Engine e;
    std::vector<std::string> suoni;
    std::vector<std::string> errori;
    GiocatoreMain* gm = nullptr;
    FakeSession* session = nullptr;
    FakeCmd cmd;

    SceneFixture() {
        Resources::set_root(PIG_SOURCE_DIR "/assets");
        reset_class_state();
        // English, kept whatever the machine's locale says.
        settings().set_string("lingua", "ENGLISH");
        settings().set_string("numero_lingue", "7");
        set_log_capture([this](LogLevel l, std::string_view line) {
            if (l == LogLevel::error) errori.emplace_back(line);
        });
        e.set_sound_sink([this](const AudioSource& s, SoundEvent ev) {
            if (ev == SoundEvent::play) suoni.push_back(s.game_object().name());
        });
        pig::app::costruisci_scena_partita(e);
        gm = e.find("Partita")->get<GiocatoreMain>();
    }
    ~SceneFixture() override {
        e.clear();
        reset_class_state();
    }

    // Before the first frame: an online screen whose session opens nothing, with two
    // contestants at seats 0 (local, "Anna") and 1 ("Bruno") once `admit()` runs.
    void online() {
        gm->multiplayer = true;
        session = &e.find("Partita")->add<FakeSession>();
        gm->parametriComunicazione = session;
        frames(1);
    }
    void admit(int contestants = 2) {
        static const char* nomi[] = {"Anna", "Bruno", "Carla", "Dario", "Elena", "Fabio", "Gina"};
        gm->inizia_partita(&cmd, nullptr);
        for (int i = 0; i < contestants; ++i)
            gm->giocatore_f(nomi[i], static_cast<std::uint8_t>(i));
        gm->tuo_turno_di_gioco(0);
    }

    void frames(int n) { e.run_frames(static_cast<std::uint64_t>(n), kFrame); }
    void seconds(float s) { frames(static_cast<int>(s / kFrame + 0.5f)); }

    ElencoAnimazioni& lista() const { return *VariabiliGlobaliBase::questoBase->elencoGlobale; }
    bool idle() const {
        return lista().animazioni_da_fare.empty() && lista().azioni_in_movimento.empty();
    }
    std::size_t pending() const {
        return lista().animazioni_da_fare.size() + lista().azioni_in_movimento.size();
    }
    // Runs frames until the list has nothing left (or the bound); true when it ran dry.
    bool drain(float max_seconds = 30) {
        for (int i = 0; i < static_cast<int>(max_seconds / kFrame); ++i) {
            if (idle()) return true;
            frames(1);
        }
        return idle();
    }
    void tap() {
        e.input().inject_pointer_down();
        frames(1);
    }

    Concorrente& panel(int seat) const { return *gm->giocatori.at(seat).concorrente; }
    std::string nome(int seat) const { return panel(seat).testo_nome->text; }
    Button& roll_button() const { return *e.find("Tira")->get<Button>(); }
    Button& hold_button() const { return *e.find("Tieni")->get<Button>(); }
    GameObject& board() const { return *e.find("Cartellone"); }
    GameObject& banner() const { return *e.find("TuoTurno"); }
    std::string die_sprite() const { return e.find("Dado")->get<Image>()->sprite; }
    std::string board_text() const { return board().find("Risultato")->get<Label>()->text; }
    std::string ultima_azione() const { return gm->ultimaAzione->text; }
};

namespace lines = pig::texts::lines;

inline std::string riga(pig::texts::TextLine l) {
    return LeggiTesti::leggiRiga(l);
}

}  // namespace match_test
