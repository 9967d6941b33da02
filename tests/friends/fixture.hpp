// A headless friends screen: English texts from the source tree's assets, a real protocol
// object that never connects (its queued requests are read back), the Italian collation, a
// row template, captured error lines and clean class-wide state before and after.
#pragma once

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "friends/class_state.hpp"
#include "friends/lista_amici.hpp"
#include "log/log.hpp"
#include "net/bytes.hpp"
#include "net/message.hpp"
#include "protocol/comunicazione.hpp"
#include "texts/class_state.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/opzioni.hpp"

namespace friends_test {

using namespace pig::engine;
using pig::protocol::Comunicazione;

constexpr Color kAttivato{40, 180, 60, 255};
constexpr Color kDisattivato{90, 90, 90, 255};
constexpr Color kNomeIniziale{1, 2, 3, 255};
constexpr Color kFondoIniziale{4, 5, 6, 255};

// One request as it was queued: command and parameters in hex.
struct Inviato {
    std::string cmd;
    std::vector<std::string> params;
    bool operator==(const Inviato&) const = default;
};

inline std::vector<Inviato> inviati(const Comunicazione& c) {
    std::vector<Inviato> out;
    for (const auto& e : c.resend_list()) {
        auto p = pig::net::parse_client_payload(e.dato.dato);
        Inviato s{pig::net::to_hex(p.message.command), {}};
        for (std::size_t k = 1; k < p.message.params.size(); ++k)
            s.params.push_back(pig::net::to_hex(p.message.params[k]));
        out.push_back(s);
    }
    return out;
}

// A row: name, presence icon, background, invite button with its caption, and the switch,
// placed off the container's edges so that a placement that leaves them shows.
inline GameObject& riga(GameObject& parent) {
    auto& r = parent.add_child("Riga");
    r.rect().anchor_min = {0, 1};
    r.rect().anchor_max = {1, 1};
    r.rect().size_delta = {-40, 90};
    r.rect().anchored_position = {13, 7};
    r.rect().scale = {0.5f, 0.5f};
    auto& v = r.add<AmicoView>();
    auto& nome = r.add_child("Nome").add<Label>();
    nome.color = kNomeIniziale;
    v.text_nome = nome;
    v.img_online = r.add_child("Presenza").add<Image>();
    auto& fondo = r.add_child("Fondo").add<Image>();
    fondo.color = kFondoIniziale;
    v.fondoColore = fondo;
    auto& invito = r.add_child("Invito");
    invito.add<Button>();
    v.richiediPartita = invito;
    v.tx_richiediPartita = invito.add_child("Didascalia").add<Label>();
    v.attivo = r.add_child("Attivo").add<Toggle>();
    v.colore_attivato = kAttivato;
    v.colore_disattivato = kDisattivato;
    return r;
}

class FriendsFixture : public ::testing::Test {
  protected:
    FriendsFixture() {
        clean();
        install_settings(std::make_unique<MemorySettingsStore>());
        Resources::set_root(PIG_SOURCE_DIR "/assets");
        pig::log::log_quiet();
        pig::log::set_log_capture([this](pig::log::LogLevel l, std::string_view line) {
            if (l == pig::log::LogLevel::error) errori.emplace_back(line);
        });
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("it_IT"), status);
        // English, kept whatever the machine's locale says.
        settings().set_string("lingua", "ENGLISH");
        settings().set_string("numero_lingue", "7");
        engine.create_object("opzioni").add<OpzioniBase>().lingua = "ENGLISH";
        Comunicazione::attuale = &comm;
    }
    ~FriendsFixture() override {
        Comunicazione::attuale = nullptr;
        engine.clear();
        pig::log::set_log_capture({});
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(vecchio_locale, status);
        clean();
    }
    static void clean() {
        pig::friends::reset_class_state();
        pig::texts::reset_class_state();
        TieniConnessione::Connessione::reset_class_state();
    }

    // The list screen with its container (720 x 777), built in its first frame.
    ListaAmici& schermata(float pos_y_start = -200) {
        auto& o = engine.create_object("Amici");
        contenitore = &o.add_child("Contenitore");
        contenitore->rect().size_delta = {720, 777};
        auto& l = o.add<ListaAmici>();
        l.pos_y_start = pos_y_start;
        l.modello = riga;
        l.contenitore = contenitore;
        frames(1);
        return l;
    }
    void frames(int n) { engine.run_frames(static_cast<std::uint64_t>(n), 1.0f / 64); }

    static std::string riga_multi(int n) { return LeggiTesti::leggiRiga("Multi", n); }

    std::vector<std::string> errori;  // before the engine: its objects log into it
    icu::Locale vecchio_locale = icu::Locale::getDefault();
    Engine engine;
    Comunicazione comm{"127.0.0.1", 1};
    GameObject* contenitore = nullptr;
};

}  // namespace friends_test
