// The age screen: asks the player's age once and keeps it under "age" in the settings store.
//
// `age` is class-wide: 0 until entered or read in this run. With `ageSet`, a stored age is read
// back when the screen is created and the screen is left at once. The screen is left with
// vaiAPrima(), to the configured `scena_prima`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

namespace pig::ui {

class EtaEAdv : public engine::Behaviour {
  public:
    static constexpr const char* chiave_age = "age";

    static inline std::int32_t age = 0;
    static inline engine::Handle<EtaEAdv> questo;

    bool ageSet = true;
    engine::Handle<engine::InputField> ageText;
    // The scene vaiAPrima() switches to.
    int scena_prima = 1;

    // The confirm button: a 32-bit whole number is stored and the screen left; anything else
    // vibrates the device and puts the focus back into the field.
    void settaEta();
    void vaiAPrima();

    // The text as a 32-bit whole number in decimal (an optional sign, digits only, surrounding
    // spaces allowed), or nothing.
    static std::optional<std::int32_t> leggi_eta(const std::string& testo);

    // Clean class-wide state (tests, a new run).
    static void reset();

  protected:
    void awake() override;
};

}  // namespace pig::ui
