// Scene 6: the options. Labels on the left, their widgets on the right; a preview of the table
// (background and watermark writing) beside them. Every change is stored at once.
//
//   VariabiliGlobali     VariabiliGlobali, ElencoAnimazioni, Principale
//   Opzioni              the whole canvas; Opzioni with the widgets below, MusicaCasuale,
//                        AudioSource (the music)
//     Titolo             "Terminale" 8
//     EtichettaLingua    "Terminale" 2    ddw_lingua     drop-down of the language display names
//     EtichettaSfondo    "Terminale" 3    ddw_sfondo     drop-down of the background names,
//                                                        shown in the player's language
//                                                        (NomiSfondi)
//     EtichettaFiligrana "Terminale" 4    tg_filigrana   switch of the watermark writing
//     EtichettaMusica    "Terminale" 5    Musica         button -> musicaChange(); caption
//                                                        "Terminale" 12/13; IconaMusica its
//                                                        picture; ←/→ press it too
//                                                        (Terminale/terminale)
//                        SenzaSuono "Avvisi" 2, under the music, only where the frontend plays
//                        no sound (the terminal)
//     EtichettaCampanello "Terminale" 6   tg_campanello  switch of the terminal bell (BellOption)
//     EtichettaDifficolta "Esperto" 0     ddw_difficolta drop-down of the computer opponent
//                                                        ("Esperto" 1/2; SceltaDifficolta)
//     Indietro           button "Terminale" 18 -> vaiAPrima()
//     Anteprima          im_tavolo, the table with the chosen background
//       Scritta          go_scritta, the watermark writing ("Terminale" 16)
//     Tasti              "Terminale" 11, the keys of the options
#include "app/comportamenti.hpp"
#include "app/kit.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/audio.hpp"
#include "log/log.hpp"
#include "match_screen/scelta_difficolta.hpp"
#include "texts/lingue.hpp"
#include "texts/musica_casuale.hpp"
#include "texts/opzioni.hpp"
#include "texts/sfondi.hpp"

namespace pig::app {

namespace lines = texts::lines;
using engine::GameObject;

namespace {

// Labels get 27 columns at 80x24: the longest option label has 26 characters.
constexpr float kLabelX = 40, kLabelWidth = 270, kWidgetX = 320, kRowHeight = 20;

// Stores what the player changed; a failure is logged and the screen goes on.
void salva() {
    try {
        if (Opzioni* o = Opzioni::questo.get()) o->SalvaOpzioni();
    } catch (const std::exception& e) {
        log::log_error("options not stored: {}", e.what());
    }
}

GameObject& widget_object(GameObject& parent, const char* name, float y, float width) {
    GameObject& o = parent.add_child(name);
    o.rect() = kit::top_left(kWidgetX, y, width, kRowHeight);
    return o;
}

}  // namespace

void scena_opzioni(engine::Engine& e) {
    kit::global_state(e);
    GameObject& root = e.create_object("Opzioni");
    root.rect() = kit::stretched();

    auto& titolo = kit::text(root, "Titolo", kit::top_left(kLabelX, 40, 400, kRowHeight),
                             lines::terminal_menu_options, engine::Color::yellow());
    titolo.font_size = 36;

    // Language.
    kit::text(root, "EtichettaLingua", kit::top_left(kLabelX, 100, kLabelWidth, kRowHeight),
              lines::terminal_option_language);
    auto& lingua = widget_object(root, "ddw_lingua", 100, 240).add<engine::Dropdown>();
    for (const auto& l : texts::languages) lingua.options.emplace_back(l.display_name);

    // Background.
    kit::text(root, "EtichettaSfondo", kit::top_left(kLabelX, 140, kLabelWidth, kRowHeight),
              lines::terminal_option_background);
    auto& sfondo = widget_object(root, "ddw_sfondo", 140, 240).add<engine::Dropdown>();
    sfondo.options = texts::background_names();
    sfondo.game_object().add<NomiSfondi>(engine::Handle<engine::Dropdown>(sfondo));

    // Watermark writing.
    kit::text(root, "EtichettaFiligrana", kit::top_left(kLabelX, 180, kLabelWidth, kRowHeight),
              lines::terminal_option_watermark);
    auto& filigrana = widget_object(root, "tg_filigrana", 180, 40).add<engine::Toggle>();

    // Music: a button with its picture and an on/off caption.
    kit::text(root, "EtichettaMusica", kit::top_left(kLabelX, 220, kLabelWidth, kRowHeight),
              lines::terminal_option_music);
    GameObject& musica = widget_object(root, "Musica", 220, 140);
    auto& didascalia = musica.add<engine::Label>();
    auto& pulsante_musica = musica.add<engine::Button>();
    GameObject& icona = root.add_child("IconaMusica");
    icona.rect() = kit::top_left(kWidgetX + 150, 220, 30, kRowHeight);
    auto& immagine_musica = icona.add<engine::Image>();
    auto& sorgente = root.add<engine::AudioSource>();
    sorgente.loop = true;
    auto& music = root.add<MusicaCasuale>(engine::Handle<engine::AudioSource>(sorgente),
                                          engine::Handle<engine::Image>(immagine_musica),
                                          "Terminale/musica_on", "Terminale/musica_off");
    const engine::Handle<MusicaCasuale> music_h(music);
    pulsante_musica.on_click.subscribe([music_h] {
        if (MusicaCasuale* m = music_h.get()) m->musicaChange();
    });
    musica.add<StateCaption>(
        engine::Handle<engine::Label>(didascalia),
        [music_h] { return music_h && music_h->musicaSuona; }, lines::terminal_on,
        lines::terminal_off);
    // Where the frontend plays no sound (the terminal), the choice is kept for one that does.
    if (!e.plays_sound())
        kit::text(root, "SenzaSuono", kit::top_left(kWidgetX, 240, 260, kRowHeight),
                  lines::terminal_no_sound, engine::Color::gray());

    // The terminal bell on the player's turn.
    kit::text(root, "EtichettaCampanello", kit::top_left(kLabelX, 260, kLabelWidth, kRowHeight),
              lines::terminal_option_bell);
    GameObject& campanello = widget_object(root, "tg_campanello", 260, 40);
    auto& tg_campanello = campanello.add<engine::Toggle>();
    campanello.add<BellOption>(engine::Handle<engine::Toggle>(tg_campanello));

    // The computer opponent of the offline matches.
    kit::text(root, "EtichettaDifficolta", kit::top_left(kLabelX, 300, kLabelWidth, kRowHeight),
              lines::expert_option_label);
    GameObject& difficolta = widget_object(root, "ddw_difficolta", 300, 240);
    auto& ddw_difficolta = difficolta.add<engine::Dropdown>();
    difficolta.add<SceltaDifficolta>(engine::Handle<engine::Dropdown>(ddw_difficolta));

    kit::button(root, "Indietro", kit::top_left(kLabelX, 340, 240, kRowHeight),
                lines::terminal_back, [] { Navigation::vaiAPrima(); });

    // The table as the options make it.
    GameObject& anteprima = root.add_child("Anteprima");
    anteprima.rect() = kit::top_left(580, 100, 180, 180);
    auto& tavolo = anteprima.add<engine::Image>();
    auto& scritta_label = kit::text(anteprima, "Scritta", kit::top_left(20, 80, 140, kRowHeight),
                                    lines::terminal_title, engine::Color::white());
    scritta_label.font_size = 36;

    kit::text(root, "Tasti", kit::top_left(kLabelX, 440, 720, kRowHeight),
              lines::terminal_options_keys, engine::Color::gray());

    // The options object comes after its widgets: it shows the stored values in them at once.
    OpzioniBase::Widgets w;
    w.ddw_sfondo = &sfondo;
    w.tg_filigrana = &filigrana;
    w.ddw_lingua = &lingua;
    w.go_scritta = &scritta_label.game_object();
    w.im_tavolo = &tavolo;
    root.add<Opzioni>(w);

    lingua.on_value_changed.subscribe([](int) { salva(); });
    sfondo.on_value_changed.subscribe([](int) { salva(); });
    filigrana.on_value_changed.subscribe([](bool) { salva(); });

    e.set_focus(&lingua);
}

}  // namespace pig::app
