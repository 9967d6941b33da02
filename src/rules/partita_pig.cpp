#include "rules/partita_pig.hpp"

#include <algorithm>

#include "log/log.hpp"

namespace Pig {
namespace {

// Totals are 8-bit on the wire and in the records; a sum that does not fit stays at 255.
std::uint8_t add_saturated(std::uint8_t a, std::uint8_t b) {
    const unsigned sum = static_cast<unsigned>(a) + static_cast<unsigned>(b);
    return static_cast<std::uint8_t>(std::min(sum, 255u));
}

// The source of each match's first-seat seed: from an explicit seed the whole run replays; by
// default it is seeded once from the strong random source, which is far too slow to ask once a
// match.
Random& first_seat_seeds() {
    static Random r = Random::from_random_device();
    return r;
}

}  // namespace

// ---- PartitaPig: class-wide generators

void PartitaPig::seed(std::uint64_t s) {
    rand() = Random(s);
    // Not the seeding's own step (0x9e37...), which would make the two streams overlap.
    first_seat_seeds() = Random(s ^ 0x6a09e667f3bcc909ULL);
}

void PartitaPig::seed_from_random_device() {
    rand() = Random::from_random_device();
    first_seat_seeds() = Random::from_random_device();
}

inline std::uint8_t PartitaPig::draw_die(Random& r) {
    if (override_.die) [[unlikely]]
        return override_.die();
    return static_cast<std::uint8_t>(1 + r.below(facce_dado));
}

std::uint8_t PartitaPig::draw_first_seat() {
    const auto n = static_cast<std::uint8_t>(giocatori.size());
    if (override_.first_seat) return override_.first_seat(n);
    // A generator of its own, new for this match, as the rule asks; cheap to make.
    Random gen(own_ ? own_->next_u64() : first_seat_seeds().next_u64());
    return static_cast<std::uint8_t>(gen.below(n));
}

// ---- PartitaPig: registration and the match steps

PartitaPig::PartitaPig(bool /*valida_per_torneo*/) : faces_(2) {
    // Most matches have two contestants: room for them at once rather than growing twice.
    giocatori.reserve(2);
}

PartitaPig::~PartitaPig() = default;

GiocatorePig& PartitaPig::iscrizione(std::unique_ptr<GiocatorePig> g) {
    g->turno = static_cast<std::uint8_t>(giocatori.size());
    turno = g->turno;
    giocatori.push_back(std::move(g));
    return *giocatori.back();
}

void PartitaPig::inizia_partita() {
    // Nothing to draw a first seat from.
    if (giocatori.empty()) return;
    const Classifica ranking = get_punti();
    for (std::size_t i = 0; i < giocatori.size(); ++i)
        giocatori[i]->lista_giocatori(ranking, static_cast<std::uint8_t>(i));
    turno = draw_first_seat();
    turno_gioc(turno);
}

void PartitaPig::abbandona(GiocatorePig& gioc) {
    if (over_) return;
    for (std::size_t i = 0; i < giocatori.size(); ++i) {
        if (giocatori[i].get() == &gioc)
            gioc.abbandonato = true;
        else
            giocatori[i]->rimosso(motivo_rimozione::rimosso_per_Abbandono, gioc.nome_giocatore,
                                  gioc.turno);
    }
    GiocatorePig* last = nullptr;
    int remaining = 0;
    for (const auto& g : giocatori) {
        if (!g->abbandonato) {
            ++remaining;
            last = g.get();
        }
    }
    if (remaining == 1) last->risultato(Stato_Vittoria::vinto_per_Abbandono, get_punti());
}

Classifica PartitaPig::get_punti(std::optional<std::uint8_t> /*turno_vincitore*/) const {
    Classifica ranking;
    ranking.reserve(giocatori.size());
    for (const auto& g : giocatori)
        ranking.emplace_back(g->turno, g->nome_giocatore, g->punti_totali, g->abbandonato, 0);
    ordina_classifica(ranking);
    if (pig::log::log_wanted(pig::log::LogLevel::info)) {
        pig::log::log_info("risultato:");
        for (const auto& row : ranking) pig::log::log_info("{}", row.ToString());
    }
    return ranking;
}

void PartitaPig::hold() {
    const std::size_t n = giocatori.size();
    for (std::size_t k = 1; k <= n; ++k) {
        const auto next = static_cast<std::uint8_t>((turno + k) % n);
        if (!giocatori[next]->abbandonato) {
            turno = next;
            turno_gioc(next);
            return;
        }
    }
    // Every contestant has abandoned: nobody can move any more.
    esci();
}

// The state of every contestant changes before any participant hears of the turn: a participant
// that plays inside the event can pass the turn on, and the rest of this round must not undo that.
void PartitaPig::turno_gioc(std::uint8_t t) {
    const std::uint8_t x = giocatori[t]->punti_mano;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_mano(x, t);
    for (const auto& g : giocatori) {
        g->punti_mano = 0;
        g->turno_tuo = g->turno == t;
    }
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->iPig.turno(t, true);
}

inline void PartitaPig::turno_gioc_roll(std::uint8_t t) {
    for (const auto& g : giocatori) g->turno_tuo = g->turno == t;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->iPig.turno(t, false);
}

void PartitaPig::vince(std::uint8_t t) {
    const Classifica ranking = get_punti(t);
    for (std::size_t i = 0; i < giocatori.size(); ++i)
        giocatori[i]->risultato(i == t ? Stato_Vittoria::vinto : Stato_Vittoria::perso, ranking);
}

void PartitaPig::esci() {
    turno = static_cast<std::uint8_t>(giocatori.size());
    over_ = true;
    for (const auto& g : giocatori) g->turno_tuo = false;
}

// ---- PartitaPig: broadcasts, to every contestant in seat order

void PartitaPig::supero() {
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->supero();
}

inline void PartitaPig::setta_azione(Azione azione, const GiocatorePig& giocatore) {
    const std::uint8_t seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_azione(azione, seat);
}

inline void PartitaPig::setta_dado(const GiocatorePig& giocatore) {
    const std::uint8_t v = giocatore.punti_dado, seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_dado(v, seat);
}

inline void PartitaPig::setta_mano(const GiocatorePig& giocatore) {
    const std::uint8_t v = giocatore.punti_mano, seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_mano(v, seat);
}

inline void PartitaPig::setta_totale(const GiocatorePig& giocatore) {
    const std::uint8_t v = giocatore.punti_totali, seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_totale(v, seat);
}

inline void PartitaPig::setta_rotolo_dado(const std::vector<std::uint8_t>& valori,
                                          const GiocatorePig& giocatore) {
    const std::uint8_t seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i)
        giocatori[i]->valore_rotolo_dado(valori, seat);
}

// A roll made from inside the faces broadcast, while the match's list is still being handed
// round, takes a list of its own. Out of line: it is rare, and keeps the roll's frame small.
void PartitaPig::setta_rotolo_dado_nested(std::uint8_t f0, std::uint8_t f1,
                                          const GiocatorePig& giocatore) {
    const std::vector<std::uint8_t> own{f0, f1};
    setta_rotolo_dado(own, giocatore);
}

// ---- GiocatorePig

GiocatorePig::GiocatorePig(IGiocatorePig& gioc, std::int32_t id_player, bool valida_per_torneo,
                           std::string nome, std::uint8_t turno, PartitaPig& partita)
    : partita(partita),
      nome_giocatore(std::move(nome)),
      ge(gioc),
      valida_per_torneo(valida_per_torneo),
      turno(turno),
      id_player(id_player),
      iPig(gioc) {
    gioc.inizia_partita(this, &partita);
}

void GiocatorePig::lista_giocatori(const Classifica& punti_giocatore, std::uint8_t tur) {
    iPig.lista_giocatori(punti_giocatore, tur);
    turno = tur;
}

void GiocatorePig::roll() {
    if (!turno_tuo) return;
    Random& r = partita.own_ ? *partita.own_ : PartitaPig::rand();
    const std::uint8_t d = partita.draw_die(r);
    punti_dado = d;
    // Two spin faces, distinct and other than the result, drawn as a list would be filled.
    std::uint8_t f0 = d, f1 = d;
    while (f0 == d) f0 = static_cast<std::uint8_t>(1 + r.below(PartitaPig::facce_dado));
    while (f1 == d || f1 == f0) f1 = static_cast<std::uint8_t>(1 + r.below(PartitaPig::facce_dado));
    if (partita.faces_busy_) {
        partita.setta_rotolo_dado_nested(f0, f1, *this);
    } else {
        // One list of faces for every roll of the match, always two long.
        partita.faces_[0] = f0;
        partita.faces_[1] = f1;
        partita.faces_busy_ = true;
        partita.setta_rotolo_dado(partita.faces_, *this);
        partita.faces_busy_ = false;
    }
    // From here on the member, not `d`: a roll made inside the faces broadcast has replaced it.
    partita.setta_dado(*this);
    if (punti_dado == 1) {
        punti_mano = 0;
        turno_tuo = false;
        partita.setta_mano(*this);
        partita.setta_azione(Azione::Perde, *this);
        partita.hold();
    } else {
        punti_mano = add_saturated(punti_mano, punti_dado);
        partita.setta_mano(*this);
        partita.setta_azione(Azione::Tira, *this);
        partita.turno_gioc_roll(turno);
    }
}

void GiocatorePig::hold() {
    if (!turno_tuo) return;
    turno_tuo = false;
    punti_totali = add_saturated(punti_totali, punti_mano);
    partita.setta_azione(Azione::Tiene, *this);
    const bool leads = punti_totali >= partita.max_punti_giocatori();
    if (leads && (!partita.giocatoreInAlto || *partita.giocatoreInAlto != turno)) {
        partita.giocatoreInAlto = turno;
        partita.supero();
    }
    partita.setta_totale(*this);
    if (punti_totali < PartitaPig::punti_vittoria) {
        partita.hold();
    } else {
        partita.vince(turno);
        partita.esci();
    }
}

}  // namespace Pig
