// Contestant panels: the view record the match screen keeps per contestant (DatoGiocatore), the
// panel behaviour on the panel template (Concorrente), and the three list actions that place,
// refresh and finally display a panel (CreaGiocatore, Show, ShowFinale). The record and the two
// displays declare the panel's values once (ValoriConcorrente).
//
// A record never writes to its panel: every change appends a Show carrying a copy of the values,
// so the panel changes in step with the sounds and dice before it in the global action list.
// The panels are screen objects owned by the score panel; records and actions refer to them
// through weak handles, so a panel destroyed by the interruption registry is simply skipped.
#pragma once

#include <cstdint>
#include <string>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "rules/contract.hpp"
#include "screen_actions/animazione.hpp"

// A colour as the screens write it: red, green, blue, alpha from 0 to 1.
struct Colore {
    float r = 0, g = 0, b = 0, a = 1;
    static constexpr Colore nero() { return {0, 0, 0, 1}; }
    static constexpr Colore rosso() { return {1, 0, 0, 1}; }
    pig::engine::Color engine_color() const;
    bool operator==(const Colore&) const = default;
};

class Concorrente : public pig::engine::Behaviour {
  public:
    pig::engine::Handle<pig::engine::RichLabel> testo_nome;
    pig::engine::Handle<pig::engine::RichLabel> testo_mano;
    pig::engine::Handle<pig::engine::RichLabel> testo_totale;
    pig::engine::Handle<pig::engine::RichLabel> testo_azione;

    // The running display; the name gets "*" when the seat on move is the own seat.
    void show(const std::string& nome, std::int32_t valore_mano, std::int32_t valore_totale,
              Pig::Azione azione, bool rimosso, const Colore& colore, std::int32_t turno_gioco,
              std::int32_t turno);
    // The final display: the place and its words instead of the action.
    void showFinale(const std::string& nome, std::int32_t valore_mano, std::int32_t valore_totale,
                    std::int32_t posizione, bool rimosso, const Colore& colore);
    // The action's words ("Azioni" lines), empty for None.
    static std::string decodifica_azione(Pig::Azione azione);

  private:
    void colora(const Colore& colore, bool rimosso);
};

// The values a panel shows, as the record keeps them and the two display actions carry them.
// `N` is the integer type of the totals, the place and the seats (8-bit in the record and in
// Show, 32-bit in ShowFinale); `nessuno` is the seat on move until one is set.
template <class N, N nessuno>
class ValoriConcorrente {
  public:
    static constexpr N turno_nessuno = nessuno;

    pig::engine::Handle<Concorrente> concorrente;
    std::string nome;
    N valore_mano = 0;
    N valore_totale = 0;
    Pig::Azione azione = Pig::Azione::None;
    bool rimosso = false;
    N posizione = 0;
    Colore colore = Colore::nero();
    N turno = turno_nessuno;
    N turno_gioco = 0;

    // Fills every value, in field order.
    void dati(pig::engine::Handle<Concorrente> c, std::string n, N mano, N totale, Pig::Azione az,
              bool rim, N pos, Colore col, N t, N tg) {
        concorrente = c;
        nome = std::move(n);
        valore_mano = mano;
        valore_totale = totale;
        azione = az;
        rimosso = rim;
        posizione = pos;
        colore = col;
        turno = t;
        turno_gioco = tg;
    }

  protected:
    // What both displays take from a record: the panel, the name, the totals, the removal and
    // the colour. Each display copies what else it shows.
    template <class M, M altro>
    void copia_pannello(const ValoriConcorrente<M, altro>& da) {
        concorrente = da.concorrente;
        nome = da.nome;
        valore_mano = da.valore_mano;
        valore_totale = da.valore_totale;
        rimosso = da.rimosso;
        colore = da.colore;
    }
};

// The record: nobody on move (255) at creation.
class DatoGiocatore : public ValoriConcorrente<std::uint8_t, 255> {
  public:
    // Makes the panel's object active and appends its first refresh.
    DatoGiocatore(std::string nome, pig::engine::Handle<Concorrente> concorrente,
                  std::uint8_t turno_gioco);

    // Appends a refresh (Show) with a copy of the values.
    void show() const;
    // Appends the final display (ShowFinale).
    void showFinale2() const;

    void setColore(const Colore& c);
    void setvalore_mano(std::uint8_t v);
    void setvalore_turno(std::uint8_t t);
    void setvalore_totale(std::uint8_t v);
    void setvalore_azione(Pig::Azione a);
    void setvalore_rimosso(bool r);
    void set_posizione(std::uint8_t p) { posizione = p; }
};

// Creates a contestant: its record at once, its panel placed when the list reaches it.
class CreaGiocatore : public Animazione {
  public:
    std::string nome;
    std::uint8_t turno = 0;
    pig::engine::Handle<Concorrente> concorrente;

    // Keeps the values, builds the panel from the live match screen's template and adds the
    // record to its map (whose constructor appends the first Show). Fails when there is no live
    // match screen or it has no template or score panel.
    void dati(const std::string& nome, std::uint8_t turno);

  protected:
    void update() override;
};

// A refresh of a panel: the record's values but its place; no marker (254) until a seat on
// move is set.
class Show : public Animazione, public ValoriConcorrente<std::uint8_t, 254> {
  public:
    // Takes the record's values but its place.
    void copia(const DatoGiocatore& d);

  protected:
    void update() override;
};

// The final display of a panel: its place instead of the action; the action and the seats are
// not used.
class ShowFinale : public Animazione, public ValoriConcorrente<std::int32_t, -1> {
  public:
    // Takes the record's values but its action and seats.
    void copia(const DatoGiocatore& d);

  protected:
    void update() override;
};
