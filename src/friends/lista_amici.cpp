/*
 * Builds the friends screen from a process-wide table of records and keeps each row in step with
 * it. Data goes from the table through a sorted copy to one template instance per friend, whose
 * row stores the record, subscribes to its widgets and paints itself. From then on a row finds its
 * record by id, so a flipped switch first writes the state there, then sends the request, then
 * repaints. Widgets are reached through weak handles tested at each use, so a row with some of
 * them absent still works.
 */
#include "friends/lista_amici.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "log/log.hpp"
#include "protocol/comunicazione.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/righe.hpp"

using pig::engine::GameObject;
using pig::log::log_error;
using pig::log::log_info;
using pig::protocol::Comunicazione;

namespace {

// The collator of the current default locale, made again only when the locale changes.
const icu::Collator* collatore() {
    // Sorting calls this for each pair of names compared, hence the cache, keyed by the locale's
    // name, and the flag that lets just the first failure into the log.
    static std::unique_ptr<icu::Collator> c;
    static std::string per_locale;
    static bool fallito = false;
    const icu::Locale& loc = icu::Locale::getDefault();
    if (c && per_locale == loc.getName()) return c.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> nuovo(icu::Collator::createInstance(loc, status));
    if (U_FAILURE(status) || !nuovo) {
        if (!fallito)
            log_error("no collator for locale {}: {}", loc.getName(), u_errorName(status));
        fallito = true;
        return nullptr;
    }
    // Replaced only after success: a failed attempt leaves the old collator paired with its own
    // locale name, ready if that locale comes back.
    c = std::move(nuovo);
    per_locale = loc.getName();
    return c.get();
}

std::int32_t confronta_nomi(const std::string& x, const std::string& y) {
    if (const icu::Collator* c = collatore()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            c->compareUTF8(icu::StringPiece(x.data(), static_cast<std::int32_t>(x.size())),
                           icu::StringPiece(y.data(), static_cast<std::int32_t>(y.size())), status);
        // A failed comparison falls through to the byte order below, as a missing collator does.
        if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    // Without a collator the names still get an order: their bytes.
    const int r = x.compare(y);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

template <class F>
void invia(const char* richiesta, F&& f) {
    // Loaded once, so the pointer tested is the pointer used. The callable runs before this
    // returns, which lets callers capture their locals by reference.
    Comunicazione* c = Comunicazione::attuale.load();
    if (!c) {
        log_error("{}: no protocol object yet, not sent", richiesta);
        return;
    }
    f(*c);
}

}  // namespace

// --- Amico ---

AmicoView& Amico::getAmicoView(const pig::engine::Template& modello, float pos_y,
                               GameObject& contenitore) const {
    if (!modello) throw std::runtime_error("the friends list has no row template");
    GameObject& riga = modello(contenitore);
    AmicoView* v = riga.get<AmicoView>();
    if (!v) throw std::runtime_error("the row template has no AmicoView on its root");
    v->setData(*this, pos_y, contenitore);
    return *v;
}

// --- ListaAmici ---

void ListaAmici::reset() {
    amici.clear();
}

Amico* ListaAmici::aggiungiAmico(std::uint64_t id, const std::string& nome, bool online,
                                 Stato stato, bool libero) {
    // try_emplace leaves a stored record alone: adding id 7 again with another name returns null
    // and keeps the first name.
    auto [it, nuovo] = amici.try_emplace(id, Amico{id, nome, online, stato, libero});
    return nuovo ? &it->second : nullptr;
}

Amico* ListaAmici::aggiungiAmico(std::uint64_t id, const std::string& nome, bool online,
                                 std::uint8_t stato, bool libero) {
    // The enum has a fixed one-byte base, so a byte such as 9 survives the cast and later reaches
    // the default case of the row's look.
    return aggiungiAmico(id, nome, online, static_cast<Stato>(stato), libero);
}

// The state only splits n_a from the rest: an n_a "Zoe" comes before an attivo "Anna", while
// bloccato and attivo friends mix by name.
std::int32_t ListaAmici::AmiciCmp(const Amico& x, const Amico& y) {
    if (x.stato != y.stato && x.stato == Stato::n_a) return -1;
    if (x.stato != y.stato && y.stato == Stato::n_a) return 1;
    return confronta_nomi(x.nome, y.nome);
}

std::vector<Amico> ListaAmici::getListaAmici() {
    std::vector<Amico> lista;
    lista.reserve(amici.size());
    for (const auto& [id, a] : amici) lista.push_back(a);
    // The comparison must be strict, hence "< 0". Friends who compare equal come out in no
    // promised order.
    std::sort(lista.begin(), lista.end(),
              [](const Amico& x, const Amico& y) { return AmiciCmp(x, y) < 0; });
    return lista;
}

void ListaAmici::AggiungiAmico(const Amico& a) {
    // An entry whose row has been destroyed does not count: the friend gets a new row at the next
    // free position and the entry is overwritten.
    if (auto it = AmicoViews.find(a.id); it != AmicoViews.end() && it->second) return;
    GameObject* cont = contenitore.get();
    if (!cont) throw std::runtime_error("the friends list has no container");
    AmicoView& riga = a.getAmicoView(modello, pos_y_start, *cont);
    // Moved on only after the row was built, so a throw leaves no gap. The first row sits at -200,
    // the position becomes -300 and the height 50 + 300 = 350; the second sits at -300 and makes
    // it 450.
    pos_y_start -= kPassoRighe;
    cont->rect().size_delta.y = 50 - pos_y_start;
    AmicoViews[a.id] = &riga;
}

void ListaAmici::ViewAllFriend() {
    // On a second call the existing rows stay where they are, and friends added since go below
    // them whatever their names.
    for (const Amico& a : getListaAmici()) AggiungiAmico(a);
}

void ListaAmici::start() {
    try {
        ViewAllFriend();
    } catch (const std::exception& e) {
        log_error("friends list: building the rows failed: {}", e.what());
    }
}

// --- AmicoView ---

Amico& AmicoView::amico() {
    // The reference returned may point into the table, so it must not be kept across a reset.
    // Looking the record up also overwrites the row's copy, which is what remains to show once the
    // table is emptied.
    auto it = ListaAmici::amici.find(a.id);
    if (it == ListaAmici::amici.end()) return a;
    a = it->second;
    return it->second;
}

void AmicoView::imposta_stato(Stato s) {
    // Both writes are needed: amico() has just refreshed the copy with the old state, and the
    // assignment then changes the table's record alone.
    amico().stato = s;
    a.stato = s;
}

void AmicoView::setData(const Amico& amico_, float y_pos, GameObject& contenitore) {
    if (game_object().parent() != &contenitore)
        log_error("friend row {} was not built inside its container", amico_.id);
    GameObject* r = rettangolo.get();
    pig::engine::RectTransform& rt = r ? r->rect() : game_object().rect();
    // The side offsets become 0 while the vertical ones keep the template's values. The position
    // is written after them, so y_pos stands as given.
    const pig::engine::Vec2 min = rt.offset_min();
    const pig::engine::Vec2 max = rt.offset_max();
    rt.set_offsets({0, min.y}, {0, max.y});
    rt.anchored_position = {0, y_pos};
    rt.scale = {1, 1};
    // The copy comes first because setData2 finds the record through a.id.
    a = amico_;
    collega();
    setData2();
}

void AmicoView::setData2() {
    const Amico& r = amico();
    log_info("friend {} online {} state {}", r.nome, r.online, static_cast<int>(r.stato));
    if (auto* l = text_nome.get()) l->text = r.nome;
    // All three must hold: a friend who is online but not libero, or is bloccato, gets the offline
    // picture and the plain invite caption.
    const bool disponibile = r.online && r.libero && r.stato == Stato::attivo;
    const std::string didascalia =
        LeggiTesti::leggiRiga(disponibile ? pig::texts::lines::multi_friend_play_now
                                          : pig::texts::lines::multi_friend_invite);
    if (auto* img = img_online.get())
        img->sprite = disponibile ? kImmagineOnline : kImmagineOffline;
    if (auto* l = tx_richiediPartita.get()) l->text = didascalia;
    // Shown first, then hidden again by the next call for bloccato and n_a. With an unknown state
    // byte it stays shown.
    if (auto* b = richiediPartita.get()) b->set_active(true);
    controllaRichiediPartita();
}

void AmicoView::controllaRichiediPartita() {
    const Stato s = amico().stato;
    auto* bottone = richiediPartita.get();
    auto* nome = text_nome.get();
    auto* fondo = fondoColore.get();
    auto* sw = attivo.get();
    const auto applica = [&](bool invito, pig::engine::Color colore_nome,
                             pig::engine::Color sfondo) {
        if (bottone) bottone->set_active(invito);
        if (nome) nome->color = colore_nome;
        if (fondo) fondo->color = sfondo;
        // Set from here, not by the player: no request goes out for it.
        if (sw) sw->set_is_on(invito, false);
    };
    switch (s) {
        case Stato::attivo:
            applica(true, kNomeAttivo, colore_attivato);
            break;
        case Stato::bloccato:
            applica(false, kNomeBloccato, colore_attivato);
            break;
        case Stato::n_a:
            applica(false, kNomeBloccato, colore_disattivato);
            break;
        // An unknown state byte leaves the colours, the button and the switch position as they
        // were.
        default:
            break;
    }
    if (sw) {
        sw->game_object().set_active(false);
        sw->game_object().set_active(true);
    }
}

void AmicoView::attiva() {
    // The record changes before the request and whether or not it can be sent; nothing here waits
    // for an answer.
    imposta_stato(Stato::attivo);
    const std::uint64_t id = a.id;
    invia("cambia_stato",
          [&](Comunicazione& c) { c.cambia_stato(id, static_cast<std::uint8_t>(Stato::attivo)); });
    controllaRichiediPartita();
}

void AmicoView::disattiva() {
    imposta_stato(Stato::bloccato);
    const std::uint64_t id = a.id;
    invia("cambia_stato", [&](Comunicazione& c) {
        c.cambia_stato(id, static_cast<std::uint8_t>(Stato::bloccato));
    });
    controllaRichiediPartita();
    // Losing attivo also changes the caption and the picture, which controllaRichiediPartita does
    // not touch.
    setData2();
}

void AmicoView::disattivaForzato() {
    disattiva();
    // Set without notifying, so the subscription made in collega does not run disattiva again and
    // send a second request.
    if (auto* sw = attivo.get()) sw->set_is_on(false, false);
}

void AmicoView::richiedi_giocare() {
    const std::uint64_t id = amico().id;
    invia("vuoi_giocare_con", [&](Comunicazione& c) { c.vuoi_giocare_con(id, "0"); });
}

void AmicoView::collega() {
    const pig::engine::Handle<AmicoView> self(this);
    // Both setData and start come here, and the token keeps the second call from subscribing
    // twice. A widget that was absent the first time is tried again.
    if (!token_switch_) {
        if (auto* sw = attivo.get()) {
            token_switch_ = sw->on_value_changed.subscribe([self](bool on) {
                if (AmicoView* v = self.get()) on ? v->attiva() : v->disattiva();
            });
            // Remembered apart from attivo, so on_destroy unsubscribes from the widget that issued
            // the token even if attivo is pointed elsewhere.
            switch_seguito_ = sw;
        }
    }
    if (!token_invito_) {
        GameObject* o = richiediPartita.get();
        if (auto* b = o ? o->get<pig::engine::Button>() : nullptr) {
            token_invito_ = b->on_click.subscribe([self] {
                if (AmicoView* v = self.get()) v->richiedi_giocare();
            });
            invito_seguito_ = b;
        }
    }
}

void AmicoView::start() {
    collega();
    // A failed caption lookup is logged here for this row alone; the same failure inside setData
    // travels up and ends the list's building.
    try {
        setData2();
    } catch (const std::exception& e) {
        log_error("friend row {}: {}", a.id, e.what());
    }
}

void AmicoView::on_destroy() {
    // The switch may be gone before the row, so its handle is tested along with the token.
    if (auto* sw = switch_seguito_.get(); sw && token_switch_)
        sw->on_value_changed.unsubscribe(*token_switch_);
    if (auto* b = invito_seguito_.get(); b && token_invito_)
        b->on_click.unsubscribe(*token_invito_);
    token_switch_.reset();
    token_invito_.reset();
}
