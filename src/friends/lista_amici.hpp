// The friends table and the friends-list screen.
//
// Ownership:
// - ListaAmici::amici, class-wide, owns every friend record (Amico) for the whole process. The
//   session controller fills it through aggiungiAmico, which hands out a pointer to the stored
//   record: std::map nodes never move, so the pointer stays valid until the table is emptied.
//   Records are updated in place (the session controller's presence, the rows' state).
// - A ListaAmici object is the list screen: its rows are objects built from the template
//   `modello` under the container `contenitore`, owned by the container; AmicoViews refers to
//   them through weak handles.
// - An AmicoView is one row. It shows the table's own record while the table holds its id, so
//   changes made on either side meet; once the table has been emptied (sign-out) the row keeps
//   showing its last copy.
//
// Requests go through pig::protocol::Comunicazione::attuale; while there is none, the request
// is logged and skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/event.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

// State of a friendship: the same byte travels in the protocol's friend entries and changes.
// Bytes other than these three are kept as they came.
enum class Stato : std::uint8_t { n_a = 1, bloccato = 2, attivo = 3 };

class AmicoView;

struct Amico {
    std::uint64_t id = 0;
    std::string nome;
    bool online = false;
    Stato stato = Stato::n_a;
    bool libero = false;

    // A new row copied from `modello` under `contenitore`, filled with this record and placed at
    // pos_y. Fails with std::runtime_error when the template's root has no AmicoView.
    AmicoView& getAmicoView(const pig::engine::Template& modello, float pos_y,
                            pig::engine::GameObject& contenitore) const;
};

class ListaAmici : public pig::engine::Behaviour {
  public:
    // Rows are this far apart, going down.
    static constexpr float kPassoRighe = 100;

    static inline std::map<std::uint64_t, Amico> amici;

    // Adds the record unless the id is already known; the stored record, or null for a known id
    // (the table is then unchanged).
    static Amico* aggiungiAmico(std::uint64_t id, const std::string& nome, bool online, Stato stato,
                                bool libero);
    // The same with the state byte as it came from the server.
    static Amico* aggiungiAmico(std::uint64_t id, const std::string& nome, bool online,
                                std::uint8_t stato, bool libero);
    // A new list of every record, sorted with AmiciCmp.
    static std::vector<Amico> getListaAmici();
    // n_a friends first, then the others; each group by name in the current locale's collation.
    static std::int32_t AmiciCmp(const Amico& x, const Amico& y);

    std::map<std::uint64_t, pig::engine::Handle<AmicoView>> AmicoViews;
    float pos_y_start = -200;
    pig::engine::Template modello;
    pig::engine::Handle<pig::engine::GameObject> contenitore;

    // A row for `a` at pos_y_start, unless it already has one; the container grows with it.
    void AggiungiAmico(const Amico& a);
    void ViewAllFriend();

    // Back to an empty table (tests, a fresh run).
    static void reset();

  protected:
    // The creation step: every row of the table; a failure is logged and ends the building.
    void start() override;
};

class AmicoView : public pig::engine::Behaviour {
  public:
    static constexpr pig::engine::Color kNomeAttivo{0, 0, 0, 255};
    static constexpr pig::engine::Color kNomeBloccato{255, 0, 0, 255};
    static constexpr const char* kImmagineOnline = "Online/AmicoOnline";
    static constexpr const char* kImmagineOffline = "Online/AmicoOffline";

    // The record shown (see amico()).
    Amico a;
    // The row's rectangle; its own object when not configured.
    pig::engine::Handle<pig::engine::GameObject> rettangolo;
    pig::engine::Color colore_attivato = pig::engine::Color::white();
    pig::engine::Color colore_disattivato = pig::engine::Color::gray();
    pig::engine::Handle<pig::engine::Label> text_nome;
    pig::engine::Handle<pig::engine::Image> img_online;
    pig::engine::Handle<pig::engine::Image> fondoColore;
    pig::engine::Handle<pig::engine::GameObject> richiediPartita;
    pig::engine::Handle<pig::engine::Label> tx_richiediPartita;
    pig::engine::Handle<pig::engine::Toggle> attivo;

    void setData(const Amico& amico, float y_pos, pig::engine::GameObject& contenitore);
    // Name, presence icon and invite caption from the record, then the state's look. Fails as
    // the caption's text lookup fails.
    void setData2();
    void controllaRichiediPartita();
    // The switch turned on / off: the new state goes to the record and to the server.
    void attiva();
    void disattiva();
    void disattivaForzato();
    // The invite button.
    void richiedi_giocare();

    // The record this row shows: the table's own while it holds a.id (a is brought up to date
    // from it), else the row's copy a.
    Amico& amico();

  protected:
    // The creation step.
    void start() override;
    void on_destroy() override;

  private:
    // Follows the switch and the invite button; once.
    void collega();
    void imposta_stato(Stato s);

    std::optional<pig::engine::Event<bool>::Token> token_switch_;
    std::optional<pig::engine::Event<>::Token> token_invito_;
    pig::engine::Handle<pig::engine::Toggle> switch_seguito_;
    pig::engine::Handle<pig::engine::Button> invito_seguito_;
};
