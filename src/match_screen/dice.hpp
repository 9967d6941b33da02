// The die on the match screen (Dice), the list action that plays a roll on it (RotoloDado), and
// DadoTest, which turns a three-dimensional die towards a face (not used by the match screen).
//
// Dice shows one of six face pictures in its image widget. A spin (rollStart) shows random faces
// every 0.1 s from the moment roll is pressed until a roll starts; a roll (RotoloDado / Show)
// shows the rolling faces and the result, each for 0.8 times the time of the one before.
// Both are routines on the die's own object and stop with it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/game_object.hpp"
#include "engine/routine.hpp"
#include "engine/widgets.hpp"
#include "rules/partita_pig.hpp"
#include "rules/random.hpp"
#include "screen_actions/animazione.hpp"
#include "screen_actions/interrompi.hpp"

class Dice : public pig::engine::Behaviour, public Interrompi {
  public:
    Dice();

    // The generator the spin draws faces with: the die's own until rollStart gives another.
    Pig::Random* rand;
    pig::engine::Handle<pig::engine::Image> image;
    // Picture paths; index 0 is face 1.
    std::array<std::string, Pig::PartitaPig::facce_dado> faceImages;
    bool fine = true;
    bool interrompi_b = false;
    bool interrompi_c = false;

    // Starts the spin with `r` (which must outlive the die; the match passes its class-wide one).
    void rollStart(Pig::Random& r);
    // The roll routine: each face of `lista` in order, then `fine_Act` unless interrupted.
    pig::engine::Routine Show(std::vector<std::int32_t> lista, std::function<void()> fine_Act);
    void gira(std::vector<std::int32_t> lista_numeri, std::function<void()> fine_Act);
    void interrompi() override { interrompi_b = true; }

    // Shows the picture of face `valore` (1 to facce_dado); other values leave the die as it is.
    void mostra_faccia(std::int32_t valore);
    // Shows the picture the die had when it started, the face of no match: a new match does
    // not begin on the last face of the one before.
    void mostra_faccia_iniziale();

  protected:
    // Registers as a kept entry of the interruption registry.
    void start() override;

  private:
    pig::engine::Routine rollStart2();
    Pig::Random proprio_;
    std::string faccia_iniziale_;
};

class RotoloDado : public Animazione {
  public:
    pig::engine::Handle<Dice> dice;
    std::vector<std::int32_t> rotolo_dado;

    void dati(Dice* dado, std::vector<std::int32_t> valori) {
        dice = dado;
        rotolo_dado = std::move(valori);
    }

  protected:
    void update() override;
};

// Three angles in degrees.
struct Angoli {
    float x = 0, y = 0, z = 0;
    bool operator==(const Angoli&) const = default;
};

class DadoTest : public pig::engine::Behaviour {
  public:
    float velocita = 1;
    bool gira_casuale = true;
    std::int32_t dado_valore = 1;
    Angoli destinazione;
    // The die's rotation (the engine layer has no three-dimensional transform, so the die keeps
    // its own angles here for whoever draws it).
    Angoli rotazione;

    // The face angles of `faccia` for the current angles `a` (y is always kept).
    static Angoli angoli_faccia(std::int32_t faccia, const Angoli& a);
    // Spherical interpolation of two angle triples taken as vectors.
    static Angoli slerp(const Angoli& da, const Angoli& a, float t);

  protected:
    void update() override;

  private:
    std::mt19937 random_{std::random_device{}()};
};
