// Scene 3: the single-player match. Canvas 800x480, y up; rectangles are given from the top left
// corner (kit::top_left). Rows are 20 units high (one terminal row at 80x24), columns 10 units.
//
//   VariabiliGlobali        VariabiliGlobali, ElencoAnimazioni (the global action list), Principale
//   Sottofondo              the background music (kit::musica)
//   Opzioni                 Opzioni with im_tavolo = Tavolo, go_scritta = Tavolo/Scritta
//   Tavolo                  whole canvas; Image, the table background ("Sfondi/<sfondo>")
//     Scritta               Label, the watermark ("Terminale" 16)
//   Pubblicita              AdmobAds (created first), MainAds: the advert mediator. While an
//                           interstitial is up the SDK stand-in adds a root "AdvertPanel" (whole
//                           canvas; Image, children Titolo, Testo, Chiudi with Labels)
//   Partita                 whole canvas; GiocatoreMain (offline: no online session; the online
//                           match screen, scene 8, adds its session controller)
//     Punteggi              punteggi, the score panel: top left, 800 wide, 100 high and growing
//                           by 50 per contestant; Image (light fill under the black texts)
//       Intestazione        row 60..80 below its top: Labels Nome, Mano, Totale, Azione
//                           ("Partita" 5..8)
//       Concorrente         one per contestant, built from concorrente_modello: 800x50, placed
//                           at (0, -100), (0, -150), ...; Concorrente, InterrompiDistruggiOggetto
//                           (the restart removes it); RichLabel children Nome, Mano, Totale,
//                           Azione (name with "*" on move, turn total, running total, last
//                           action or final place; colour, strike-through)
//     NomeUtente            Label, nome_utente_text: the local player's name, over the score
//                           panel's top row
//     UltimaAzione          RichLabel, ultimaAzione: the last-action line
//     Dado                  Image ("Dadi/1".."Dadi/6"), Dice: the die view
//     Tira                  Button (roll) with its caption Label ("Partita" 0)
//     Tieni                 Button (hold) with its caption Label ("Partita" 1)
//     TuoTurno              tuo_turno, inactive: Image; child Testo, Label ("Partita" 2)
//     Cartellone            cartellone, inactive: Image; child Risultato, Label (the outcome)
//     Suggerimento          offline only: Button (the hint, caption "Esperto" 6) and
//                           Suggerimento, which writes into Consiglio and reads the key "?"
//     Consiglio             offline only: Label, the hint of the best move and its chance
//     Tasti                 Label, the keys ("Terminale" 0)
//     Suoni                 children Tiene, Lancia, Vince, Perde, Clackson, Din: AudioSource
//                           with the clips "Suoni/tiene", "Suoni/lancia", ...
//
//   Conferma                offline only (scene 8 has the online windows): the question
//                           before the back key leaves the match (app/domanda.hpp)
//
// The roll and hold buttons are interactable only while the controller has them unlocked.
#include "app/scena_partita.hpp"

#include <exception>
#include <memory>

#include "app/domanda.hpp"
#include "app/kit.hpp"
#include "engine/audio.hpp"
#include "engine/resources.hpp"
#include "log/log.hpp"
#include "match_screen/dice.hpp"
#include "match_screen/giocatore_main.hpp"
#include "match_screen/pubblicita.hpp"
#include "match_screen/suggerimento.hpp"
#include "screen_actions/interrompi.hpp"
#include "services/admob_ads.hpp"
#include "services/ads_sdk.hpp"
#include "services/main_ads.hpp"
#include "texts/binders.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/opzioni.hpp"
#include "texts/righe.hpp"

namespace pig::app {

using engine::Color;
using engine::GameObject;
using engine::RectTransform;
using kit::top_left;

namespace {

// The match screen reaches the live advert mediator through its own small interface.
class Mediatore final : public match_screen::Pubblicita {
  public:
    void showInt(engine::Behaviour& m, bool usa, std::function<void()> action_fine) override {
        if (auto* mediatore = services::MainAds::questo.get())
            mediatore->showInt(m, usa, std::move(action_fine));
    }
};

void installa_pubblicita() {
    static Mediatore mediatore;
    match_screen::Pubblicita::live = []() -> match_screen::Pubblicita* {
        return services::MainAds::questo ? &mediatore : nullptr;
    };
}

constexpr Color kPanelFill{235, 232, 220, 255};
constexpr Color kBannerFill{40, 90, 160, 255};
constexpr Color kBoardFill{250, 245, 230, 255};

// Column layout shared by the heading and the contestant rows.
struct Colonna {
    const char* nome;
    float x;
    float larghezza;
};
constexpr Colonna kColonne[] = {
    {"Nome", 20, 300}, {"Mano", 340, 120}, {"Totale", 480, 120}, {"Azione", 620, 170}};

engine::RichLabel& rich_label(GameObject& parent, const char* name, const RectTransform& rect) {
    GameObject& o = parent.add_child(name);
    o.rect() = rect;
    auto& l = o.add<engine::RichLabel>();
    l.color = Color::black();
    return l;
}

// A contestant row: four rich labels and the marker that removes the row at a restart.
GameObject& riga_concorrente(GameObject& parent) {
    GameObject& row = parent.add_child("Concorrente");
    row.rect() = top_left(0, 0, 800, 50);
    auto& c = row.add<Concorrente>();
    c.testo_nome =
        rich_label(row, kColonne[0].nome, top_left(kColonne[0].x, 15, kColonne[0].larghezza, 20));
    c.testo_mano =
        rich_label(row, kColonne[1].nome, top_left(kColonne[1].x, 15, kColonne[1].larghezza, 20));
    c.testo_totale =
        rich_label(row, kColonne[2].nome, top_left(kColonne[2].x, 15, kColonne[2].larghezza, 20));
    c.testo_azione =
        rich_label(row, kColonne[3].nome, top_left(kColonne[3].x, 15, kColonne[3].larghezza, 20));
    row.add<InterrompiDistruggiOggetto>();
    return row;
}

engine::Handle<engine::AudioSource> suono(GameObject& suoni, const char* name, const char* clip) {
    GameObject& o = suoni.add_child(name);
    auto& s = o.add<engine::AudioSource>();
    if (auto c = engine::Resources::load_clip(clip)) {
        s.clip = std::make_shared<const engine::AudioClip>(std::move(*c));
    } else {
        log::log_error("sound {} is missing", clip);
    }
    return s;
}

// The SDK stand-in's panel speaks the player's language where the texts have the words.
void testi_pubblicita() {
    try {
        auto& s = services::sdk::MobileAds::stand_in();
        s.title = LeggiTesti::leggiRiga(texts::lines::terminal_advert);
        s.close_hint = LeggiTesti::leggiRiga(texts::lines::terminal_advert_close);
    } catch (const std::exception& e) {
        log::log_error("advert texts: {}", e.what());
    }
}

}  // namespace

void costruisci_scena_partita(engine::Engine& e) {
    costruisci_partita(e, false);
    finestra_domanda(e);
}

GiocatoreMain& costruisci_partita(engine::Engine& e, bool multiplayer) {
    kit::global_state(e);
    kit::musica(e);

    // The table, under everything else; the options object shows the chosen background on it.
    GameObject& tavolo = e.create_object("Tavolo");
    tavolo.rect() = kit::stretched();
    auto& tavolo_img = tavolo.add<engine::Image>();
    // The options object comes before the texts, which are read in its language.
    GameObject& scritta = tavolo.add_child("Scritta");
    scritta.rect() = top_left(560, 440, 220, 20);
    scritta.add<engine::Label>().color = Color::gray();
    OpzioniBase::Widgets w;
    w.im_tavolo = tavolo_img;
    w.go_scritta = scritta;
    e.create_object("Opzioni").add<Opzioni>(w);
    scritta.add<LeggiTestiGenerici>(texts::lines::terminal_title);

    // The provider must exist before the mediator, which starts it.
    GameObject& pubblicita = e.create_object("Pubblicita");
    auto& admob = pubblicita.add<services::AdmobAds>();
    auto& mediatore = pubblicita.add<services::MainAds>();
    admob.mainads = mediatore;
    installa_pubblicita();
    testi_pubblicita();

    GameObject& partita = e.create_object("Partita");
    partita.rect() = kit::stretched();
    // Configured before its first frame, when it starts the match.
    auto& gm = partita.add<GiocatoreMain>();
    gm.multiplayer = multiplayer;

    GameObject& punteggi = partita.add_child("Punteggi");
    punteggi.rect() = top_left(0, 0, 800, 100);
    punteggi.add<engine::Image>().color = kPanelFill;
    gm.punteggi = punteggi;
    GameObject& intestazione = punteggi.add_child("Intestazione");
    intestazione.rect() = top_left(0, 60, 800, 20);
    const texts::TextLine titoli[] = {
        texts::lines::match_heading_player, texts::lines::match_heading_turn,
        texts::lines::match_heading_total, texts::lines::match_heading_last_action};
    for (int i = 0; i < 4; ++i)
        kit::text(intestazione, kColonne[i].nome,
                  top_left(kColonne[i].x, 0, kColonne[i].larghezza, 20), titoli[i], Color::gray());
    gm.concorrente_modello = riga_concorrente;

    GameObject& nome = partita.add_child("NomeUtente");
    nome.rect() = top_left(20, 0, 400, 20);
    auto& nome_label = nome.add<engine::Label>();
    nome_label.color = Color{30, 60, 140, 255};
    // Offline the local player is "You"; online the user name.
    nome.add<LeggiNomeUtente>(!multiplayer);
    gm.nome_utente_text = nome_label;

    auto& ultima = rich_label(partita, "UltimaAzione", top_left(40, 220, 720, 20));
    ultima.color = Color::white();
    gm.ultimaAzione = ultima;

    GameObject& dado = partita.add_child("Dado");
    dado.rect() = top_left(60, 260, 110, 120);
    auto& faccia = dado.add<engine::Image>();
    faccia.sprite = "Dadi/1";
    auto& dice = dado.add<Dice>();
    dice.image = faccia;
    for (std::size_t i = 0; i < dice.faceImages.size(); ++i)
        dice.faceImages[i] = "Dadi/" + std::to_string(i + 1);
    gm.dado = dice;

    gm.pulsante_roll = kit::button(partita, "Tira", top_left(300, 300, 180, 40),
                                   texts::lines::match_roll_button, [] {});
    gm.pulsante_hold = kit::button(partita, "Tieni", top_left(520, 300, 180, 40),
                                   texts::lines::match_hold_button, [] {});

    GameObject& banner = partita.add_child("TuoTurno");
    banner.rect() = top_left(250, 240, 300, 40);
    banner.add<engine::Image>().color = kBannerFill;
    kit::text(banner, "Testo", kit::stretched(), texts::lines::match_your_turn, Color::white());
    banner.set_active(false);
    gm.tuo_turno = banner;

    GameObject& board = partita.add_child("Cartellone");
    board.rect() = top_left(200, 240, 500, 120);
    board.add<engine::Image>().color = kBoardFill;
    GameObject& risultato = board.add_child("Risultato");
    risultato.rect() = top_left(20, 40, 460, 40);
    risultato.add<engine::Label>().color = Color::black();
    board.set_active(false);
    gm.cartellone = board;

    // The hint helps against the computer only: online the opponent is a person.
    if (!multiplayer) {
        GameObject& consiglio = partita.add_child("Consiglio");
        consiglio.rect() = top_left(40, 400, 720, 20);
        auto& consiglio_label = consiglio.add<engine::Label>();
        consiglio_label.color = Color::yellow();
        auto& pulsante = kit::button(partita, "Suggerimento", top_left(300, 360, 180, 20),
                                     texts::lines::expert_hint_button, [] {});
        pulsante.game_object().add<Suggerimento>(engine::Handle<GiocatoreMain>(gm),
                                                 engine::Handle<engine::Label>(consiglio_label),
                                                 engine::Handle<engine::Button>(pulsante));
    }

    kit::text(partita, "Tasti", top_left(20, 440, 520, 20), texts::lines::terminal_match_keys,
              Color::gray());

    GameObject& suoni = partita.add_child("Suoni");
    gm.tiene = suono(suoni, "Tiene", "Suoni/tiene");
    gm.lancia = suono(suoni, "Lancia", "Suoni/lancia");
    gm.vince = suono(suoni, "Vince", "Suoni/vince");
    gm.perde = suono(suoni, "Perde", "Suoni/perde");
    gm.clackson = suono(suoni, "Clackson", "Suoni/clackson");
    gm.din = suono(suoni, "Din", "Suoni/din");
    return gm;
}

}  // namespace pig::app
