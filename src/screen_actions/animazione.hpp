// Scripted screen actions. An action is a behaviour attached to a screen object, created with its
// per-frame step off; a list (ElencoAnimazioni) starts the actions one at a time (or a few at a
// time) in the order they were appended, each when the running one has ended. A list is itself
// an action, so lists nest.
//
// Lists refer to their actions through weak handles: an action destroyed by anything else (its
// object destroyed, a scene switch) is taken out of its list, and the list goes on.
//
// Switched off versus destroyed: an action whose object is hidden or queued for destruction when
// its turn comes is dropped unstarted. A running action steps only while it is alive: while its
// object is hidden it holds its list and goes on once shown; once its object is queued for
// destruction it takes no more steps and the list goes on when it is gone. A list queued for
// destruction starts nothing more.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

// Callbacks of the actions that call code.
using Azione = std::function<void()>;
using AzioneConParametro = std::function<void(const std::any&)>;

class ElencoAnimazioni;

class Animazione : public pig::engine::Behaviour {
  public:
    // The list that runs this action; empty for a list that is not inside another list.
    pig::engine::Handle<ElencoAnimazioni> elenco_animazioni;

    // Starts the action: switches its per-frame step on.
    virtual void Abilita();
    // Ends the action: it is destroyed and its list goes on.
    void Fine_animazione();

  protected:
    void on_destroy() override;
};

class ElencoAnimazioni : public Animazione {
  public:
    std::deque<pig::engine::Handle<Animazione>> animazioni_da_fare;
    std::vector<pig::engine::Handle<Animazione>> azioni_in_movimento;
    std::int32_t azioni_contemporanee = 1;
    bool stop = false;
    bool abilitato = false;

    // Appends a new action of kind T attached to `game` (followed by a wait when
    // secondi_di_attesa > 0) and returns it so that the caller can fill its fields.
    template <class T>
    T& crea_animazione(pig::engine::GameObject& game,
                       std::optional<float> secondi_di_attesa = std::nullopt);

    void termina_animazione(Animazione& animazione);
    void prossima_animazione();
    void Abilita() override;

  protected:
    void update() override { set_enabled(false); }

  private:
    void accoda(Animazione& a);
    void avvia_se_libera();
};

// --- action kinds ---

// Waits `secondi` of game time.
class Attesa : public Animazione {
  public:
    // Reads and writes as a float. While the engine leaves out the frames that only count down
    // (skip_updates), each read or write first brings the count up to date.
    class Secondi {
      public:
        Secondi& operator=(float v) {
            attesa_.catch_up();
            valore_ = v;
            return *this;
        }
        Secondi& operator=(const Secondi& o) { return *this = static_cast<float>(o); }
        // Not a value of its own: `auto s = a.secondi` would keep a count that goes stale.
        Secondi(const Secondi&) = delete;
        operator float() const {  // NOLINT: reads as the float it stands for
            attesa_.catch_up();
            return valore_;
        }

      private:
        friend class Attesa;
        explicit Secondi(Attesa& a) : attesa_(a) {}
        Attesa& attesa_;
        float valore_ = 0;
    };
    Secondi secondi{*this};

  protected:
    void update() override;
    void on_skipped(std::uint64_t frames, float frame_time) override;

  private:
    // What the count reads after the frames it asked to leave out, and how many they are.
    float previsto_ = 0;
    std::uint64_t saltati_ = 0;
};

// Waits for a tap: the primary pointer going down or a touch on the screen.
class AttesaTap : public Animazione {
  protected:
    void update() override;
};

// Waits for a tap or for `secondi`, whichever comes first.
class AttesaTapTempo : public Animazione {
  public:
    float secondi = 0;

  protected:
    void update() override;
};

class AzionePersonalizzata : public Animazione {
  public:
    Azione azione;
    void Set(Azione act) { azione = std::move(act); }

  protected:
    void update() override;
};

class AzionePersonalizzataConParametro : public Animazione {
  public:
    AzioneConParametro azione;
    std::any parametro;
    pig::engine::Vec2 arrivo{};
    pig::engine::RectTransform* rectTransf = nullptr;
    float velocita = 4200;
    float secondi = 0;

  protected:
    void update() override;
};

class AzioneRiproduciSuono : public Animazione {
  public:
    pig::engine::Handle<pig::engine::AudioSource> sorgenteAudio;
    bool aspettaFine = false;
    void dati(pig::engine::AudioSource* sorgente, bool aspetta) {
        sorgenteAudio = sorgente;
        aspettaFine = aspetta;
    }

  protected:
    void update() override;

  private:
    bool avviato_ = false;
};

class AzioneVibra : public Animazione {
  protected:
    void update() override;
};

// Shows a count in a label, or hides the label's object when the count is 0.
class CambiaValore : public Animazione {
  public:
    pig::engine::Handle<pig::engine::Label> testo;
    std::int32_t numero_carte = 0;

  protected:
    void update() override;
};

// Counts down, then destroys the object it is attached to.
class DistruggiOggetto : public Animazione {
  public:
    float secondi = 0;

  protected:
    void update() override;
};

// Holds its list until it is destroyed.
class RecuperaMessaggio : public Animazione {
  public:
    std::any Comunicazione;
};

class SetActive : public Animazione {
  public:
    bool visibile = false;
    pig::engine::Handle<pig::engine::GameObject> finestra;
    // Logs "Nuller" and fails when there is no object.
    void set(pig::engine::GameObject* f, bool v);

  protected:
    void update() override;
};

class SetText : public Animazione {
  public:
    pig::engine::Handle<pig::engine::Label> campo;
    std::optional<std::string> valore;
    // Stores both only when both are present.
    void set(pig::engine::Label* c, std::optional<std::string> v);

  protected:
    void update() override;
};

class SetTextRicco : public Animazione {
  public:
    pig::engine::Handle<pig::engine::RichLabel> campo;
    std::string valore;
    void set(pig::engine::RichLabel* c, std::string v) {
        campo = c;
        valore = std::move(v);
    }

  protected:
    void update() override;
};

// Hands out the elements of a sequence one by one.
template <class T>
class Leggi_Parametro {
  public:
    explicit Leggi_Parametro(std::vector<T> valori) : valori_(valori.begin(), valori.end()) {}
    Leggi_Parametro(std::initializer_list<T> valori) : valori_(valori) {}
    T getParametro() {
        if (valori_.empty()) throw std::out_of_range("Leggi_Parametro: no parameter left");
        T v = std::move(valori_.front());
        valori_.pop_front();
        return v;
    }
    std::size_t rimasti() const { return valori_.size(); }

  private:
    std::deque<T> valori_;
};

// --- template definitions ---

template <class T>
T& ElencoAnimazioni::crea_animazione(pig::engine::GameObject& game,
                                     std::optional<float> secondi_di_attesa) {
    static_assert(std::is_base_of_v<Animazione, T>);
    T& azione = game.add_disabled<T>();
    accoda(azione);
    if (secondi_di_attesa && *secondi_di_attesa > 0) {
        Attesa& attesa = game.add_disabled<Attesa>();
        attesa.secondi = *secondi_di_attesa;
        accoda(attesa);
    }
    avvia_se_libera();
    return azione;
}
