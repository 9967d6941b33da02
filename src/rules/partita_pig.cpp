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

struct ClassState {
    Random rand = Random::from_random_device();
    // Set by an explicit seed: each first-seat generator is then seeded from it, so the whole
    // run replays. Absent: each one is seeded from the strong random source.
    std::optional<Random> first_seat_seeds;
};

ClassState& class_state() {
    static ClassState s;
    return s;
}

}  // namespace

// ---- PartitaPig: class-wide generators

Random& PartitaPig::rand() {
    return class_state().rand;
}

void PartitaPig::seed(std::uint64_t s) {
    class_state().rand = Random(s);
    class_state().first_seat_seeds = Random(s ^ 0x9e3779b97f4a7c15ULL);
}

void PartitaPig::seed_from_random_device() {
    class_state().rand = Random::from_random_device();
    class_state().first_seat_seeds.reset();
}

std::uint8_t PartitaPig::draw_die() {
    if (override_.die) return override_.die();
    return static_cast<std::uint8_t>(1 + rand().next(0, facce_dado - 1));
}

std::uint8_t PartitaPig::draw_first_seat() {
    const auto n = static_cast<std::uint8_t>(giocatori.size());
    if (override_.first_seat) return override_.first_seat(n);
    auto& seeds = class_state().first_seat_seeds;
    Random gen = seeds ? Random(seeds->next_u64()) : Random::from_random_device();
    return static_cast<std::uint8_t>(gen.next(0, n - 1));
}

// ---- PartitaPig: registration and the match steps

PartitaPig::PartitaPig(bool /*valida_per_torneo*/) {}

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

std::int32_t PartitaPig::max_punti_giocatori() const {
    std::int32_t best = 0;
    for (const auto& g : giocatori) best = std::max<std::int32_t>(best, g->punti_totali);
    return best;
}

Classifica PartitaPig::get_punti(std::optional<std::uint8_t> /*turno_vincitore*/) const {
    Classifica ranking;
    ranking.reserve(giocatori.size());
    for (const auto& g : giocatori)
        ranking.emplace_back(g->turno, g->nome_giocatore, g->punti_totali, g->abbandonato, 0);
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const Punti_Giocatore& a, const Punti_Giocatore& b) {
                         return Punti_Giocatore::min(a, b) < 0;
                     });
    pig::log::log_info("risultato:");
    for (std::size_t i = 0; i < ranking.size(); ++i) {
        ranking[i].posizione = static_cast<std::uint8_t>(i + 1);
        pig::log::log_info("{}", ranking[i].ToString());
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

void PartitaPig::turno_gioc_roll(std::uint8_t t) {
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

void PartitaPig::setta_azione(Azione azione, const GiocatorePig& giocatore) {
    const std::uint8_t seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_azione(azione, seat);
}

void PartitaPig::setta_dado(const GiocatorePig& giocatore) {
    const std::uint8_t v = giocatore.punti_dado, seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_dado(v, seat);
}

void PartitaPig::setta_mano(const GiocatorePig& giocatore) {
    const std::uint8_t v = giocatore.punti_mano, seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_mano(v, seat);
}

void PartitaPig::setta_totale(const GiocatorePig& giocatore) {
    const std::uint8_t v = giocatore.punti_totali, seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i) giocatori[i]->valore_totale(v, seat);
}

void PartitaPig::setta_rotolo_dado(const std::vector<std::uint8_t>& valori,
                                   const GiocatorePig& giocatore) {
    const std::uint8_t seat = giocatore.turno;
    for (std::size_t i = 0; i < giocatori.size(); ++i)
        giocatori[i]->valore_rotolo_dado(valori, seat);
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
    punti_dado = partita.draw_die();
    std::vector<std::uint8_t> faces;
    faces.reserve(2);
    while (faces.size() < 2) {
        const auto v =
            static_cast<std::uint8_t>(1 + PartitaPig::rand().next(0, PartitaPig::facce_dado - 1));
        if (v != punti_dado && std::find(faces.begin(), faces.end(), v) == faces.end())
            faces.push_back(v);
    }
    partita.setta_rotolo_dado(faces, *this);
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
