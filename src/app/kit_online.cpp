/*
 * Builds the windows shared by the online screens and hands back handles to the parts that the
 * controllers fill in and switch. The panels are created inactive, so their Finestra first acts
 * when they are shown, by which time the widget that takes the focus has been set. Yes, No and the
 * name window's buttons are made with empty handlers, and the caller subscribes the real ones
 * through the returned handles. Two helpers used more widely read a text line and wrap an action
 * so that an exception ends in the log.
 */
#include "app/kit_online.hpp"

#include <exception>

#include "app/comportamenti.hpp"
#include "app/kit.hpp"
#include "app/server_address.hpp"
#include "engine/input.hpp"
#include "log/log.hpp"
#include "texts/binders.hpp"
#include "texts/leggi_testi.hpp"

namespace pig::app::kit {

using engine::Color;
using engine::GameObject;
using engine::RectTransform;
namespace lines = texts::lines;

// A line that cannot be read is logged and becomes an empty string, so a missing text does not
// stop a window from being built.
std::string riga(texts::TextLine line) {
    try {
        return LeggiTesti::leggiRiga(line);
    } catch (const std::exception& e) {
        log::log_error("text {} line {}: {}", line.section, line.line, e.what());
        return {};
    }
}

// The wrapper owns copies of the name and the action, so it can outlive the caller. Exceptions not
// derived from std::exception still pass through.
std::function<void()> sicuro(std::string what, std::function<void()> action) {
    return [what = std::move(what), action = std::move(action)] {
        try {
            action();
        } catch (const std::exception& e) {
            log::log_error("{}: {}", what, e.what());
        }
    };
}

namespace {

// The object is deactivated here, before the caller adds Finestra and sets primo; shown any
// earlier, the window would have no widget to give the focus to.
GameObject& pannello(GameObject& o, const RectTransform& rect, Color fill) {
    o.rect() = rect;
    o.add<engine::Image>().color = fill;
    o.set_active(false);
    return o;
}

}  // namespace

GameObject& finestra(GameObject& parent, std::string name, const RectTransform& rect) {
    GameObject& o = pannello(parent.add_child(std::move(name)), rect, kWindowFill);
    o.add<Finestra>();
    return o;
}

GameObject& finestra(engine::Engine& e, std::string name, const RectTransform& rect) {
    GameObject& o = pannello(e.create_object(std::move(name)), rect, kWindowFill);
    o.add<Finestra>();
    return o;
}

engine::InputField& campo(GameObject& parent, std::string name, const RectTransform& rect,
                          texts::TextLine placeholder, int character_limit) {
    GameObject& o = parent.add_child(std::move(name));
    o.rect() = rect;
    o.add<engine::Image>().color = kFieldFill;
    auto& field = o.add<engine::InputField>();
    // Read once, at creation: unlike the captions made by text and button, the placeholder has no
    // binder on it.
    field.placeholder = riga(placeholder);
    field.character_limit = character_limit;
    return field;
}

engine::Label& nome_utente(GameObject& parent) {
    GameObject& o = parent.add_child("NomeUtente");
    o.rect() = top_left(440, 0, 340, 20);
    auto& label = o.add<engine::Label>();
    label.color = Color{120, 200, 255, 255};
    // The binder and its follower must share this object, because SegueNomeUtente looks for
    // LeggiNomeUtente on its own object.
    o.add<LeggiNomeUtente>(false);
    o.add<SegueNomeUtente>();
    return label;
}

void tasti_online(GameObject& parent) {
    text(parent, "Tasti", top_left(20, 460, 560, 20), lines::terminal_online_keys, Color::gray());
}

// Used both by finestre_online and by finestra_domanda. A scene should call just one of them,
// since the window is found by its name.
FinestraConferma finestra_conferma(engine::Engine& e) {
    FinestraConferma c;
    GameObject& f = finestra(e, "Conferma", top_left(80, 140, 640, 160));
    GameObject& testo = f.add_child("Testo");
    testo.rect() = top_left(20, 20, 600, 60);
    c.testo = testo.add<engine::Label>();
    c.si = button(f, "Si", top_left(140, 120, 160, 20), lines::multi_yes, [] {});
    c.no = button(f, "No", top_left(340, 120, 160, 20), lines::multi_no, [] {});
    // Yes takes the focus when the window is shown.
    f.get<Finestra>()->primo = c.si.get();
    c.finestra = f;
    return c;
}

// Each block builds one window and stores its handles in w. sign_y is the top of the connection
// sign, which is 40 high, so screens can place it where they have room.
FinestreOnline finestre_online(engine::Engine& e, float sign_y) {
    FinestreOnline w;

    // The veil is 460 high on a canvas of 480, which leaves the bottom row, where tasti_online
    // puts the key help, uncovered.
    w.attesa = pannello(e.create_object("Attesa"), top_left(0, 0, 800, 460), kVeilFill);
    // No widget of its own: it only gives the focus back when it goes.
    w.attesa->add<Finestra>();

    {
        GameObject& msg =
            pannello(e.create_object("Messaggio"), top_left(80, 140, 640, 160), kWindowFill);
        GameObject& testo = msg.add_child("Testo");
        testo.rect() = top_left(20, 20, 600, 80);
        w.msg_text = testo.add<engine::Label>();
        // The message waits for a tap: pressing its OK is that tap.
        auto& ok = button(msg, "Ok", top_left(260, 120, 120, 20), lines::multi_ok,
                          [] { engine::game_input().inject_pointer_down(); });
        // OK is hidden separately from the message and returned as msg_ok, so a message can be up
        // without it.
        ok.game_object().set_active(false);
        // The Finestra is on the button itself and not on the message window, so the focus moves
        // when OK appears, and goes back when OK is hidden or the window closes around it.
        ok.game_object().add<Finestra>().primo = ok;
        w.msg_go = msg;
        w.msg_ok = ok.game_object();
    }

    {
        GameObject& f = finestra(e, "SceltaNome", top_left(80, 120, 640, 180));
        text(f, "Titolo", top_left(20, 20, 600, 20), lines::multi_choose_name);
        auto& field = campo(f, "Campo", top_left(20, 60, 600, 20), lines::multi_user_name, 24);
        w.nome_input = field;
        w.nome_ok = button(f, "Ok", top_left(140, 120, 160, 20), lines::multi_ok, [] {});
        w.nome_annulla =
            button(f, "Annulla", top_left(340, 120, 160, 20), lines::multi_cancel, [] {});
        auto* finestra = f.get<Finestra>();
        // The field has the focus first; when typing ends with nothing focused, Finestra passes it
        // to OK. Both are set while the window is still inactive, before on_enable reads them.
        finestra->primo = field;
        finestra->dopo_testo = w.nome_ok.get();
        w.scelta_nome = f;
    }

    {
        const FinestraConferma c = finestra_conferma(e);
        w.conferma = c.finestra;
        w.conferma_testo = c.testo;
        w.conferma_si = c.si;
        w.conferma_no = c.no;
    }

    {
        GameObject& sign =
            pannello(e.create_object("Connessione"), top_left(0, sign_y, 800, 40), kSignFill);
        text(sign, "Testo", top_left(20, 0, 760, 20), lines::terminal_connecting, Color::black());
        // Second row of the sign, below the connecting line: it starts at 20 and is 20 high, which
        // fills the sign's 40.
        GameObject& nessuno = sign.add_child("NessunServer");
        nessuno.rect() = top_left(20, 20, 760, 20);
        auto& label = nessuno.add<engine::Label>();
        label.color = Color::black();
        const ServerAddress a = server_address();
        // Composed once from the address in force when the scene is built, so it is a plain label
        // without a binder. Host "example" and port 4000 give the line followed by "
        // (example:4000)".
        label.text =
            riga(lines::terminal_no_server) + " (" + a.host + ":" + std::to_string(a.port) + ")";
        nessuno.set_active(false);
        // Beside the sign, not on it: it keeps counting while the sign is hidden between
        // attempts.
        e.create_object("AvvisoConnessione").add<AvvisoNessunServer>().avviso = nessuno;
        w.cartello = sign;
    }
    return w;
}

}  // namespace pig::app::kit
