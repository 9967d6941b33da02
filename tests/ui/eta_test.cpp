// The age screen: what it reads, stores and refuses, and where it goes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/device.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "fixture.hpp"
#include "ui/eta_e_adv.hpp"

using namespace pig::engine;
using pig::ui::EtaEAdv;
using ui_test::WindowsFixture;

namespace {

constexpr int kEta = 0;
// Not the index after kEta, so arriving here shows that scena_prima was followed.
constexpr int kDopo = 2;

class AgeScreen : public WindowsFixture {
  protected:
    AgeScreen() {
        // A new store for each test, and another on the way out, keeps a stored age from reaching
        // later tests.
        install_settings(std::make_unique<MemorySettingsStore>());
        engine.register_scene(kEta, "Eta", [](Engine&) {});
        engine.register_scene(kDopo, "Dopo", [](Engine&) {});
        engine.load_scene_now(kEta);
    }
    ~AgeScreen() override { install_settings(std::make_unique<MemorySettingsStore>()); }

    // Builds the screen while its object is inactive, so that ageSet, ageText and scena_prima are
    // in place when activation makes the component read the stored age.
    EtaEAdv& schermata(bool age_set = true) {
        auto& o = engine.create_object("Eta");
        o.set_active(false);
        campo = &o.add_child("Campo").add<InputField>();
        auto& eta = o.add<EtaEAdv>();
        eta.ageSet = age_set;
        eta.ageText = campo;
        eta.scena_prima = kDopo;
        o.set_active(true);
        return eta;
    }

    // Belongs to the scene's object, so it must not be used once the scene has been switched.
    InputField* campo = nullptr;
};

TEST_F(AgeScreen, AcceptedAgesAreStoredAndLeaveTheScreen) {
    struct Caso {
        const char* testo;
        std::int32_t eta;
    };
    // There is no lower age limit, blanks around the number are allowed, and both ends of the
    // 32-bit range pass. The last value is written as a subtraction because 2147483648 does not
    // fit a 32-bit int.
    for (Caso c : {Caso{"13", 13}, Caso{"12", 12}, Caso{"0", 0}, Caso{" 40 ", 40},
                   Caso{"2147483647", 2147483647}, Caso{"-2147483648", -2147483647 - 1}}) {
        SCOPED_TRACE(c.testo);
        engine.load_scene_now(kEta);
        settings().delete_all();
        // A value none of the cases uses, so that the "0" case also proves a write.
        EtaEAdv::age = -5;
        auto& eta = schermata();
        campo->text = c.testo;
        eta.settaEta();
        EXPECT_EQ(EtaEAdv::age, c.eta);
        EXPECT_EQ(settings().find_int("age"), c.eta);
        frames(1);
        EXPECT_EQ(engine.scene_index(), kDopo);
    }
}

TEST_F(AgeScreen, RefusedTextsVibrateStoreNothingAndKeepTheScreen) {
    // Includes the first number beyond each end of the 32-bit range, a blank inside the number,
    // and a sign without digits.
    for (const char* testo : {"", "abc", "12a", "1 2", "2147483648", "-2147483649", "0x10", "+"}) {
        SCOPED_TRACE(testo);
        engine.load_scene_now(kEta);
        settings().delete_all();
        EtaEAdv::age = 0;
        auto& eta = schermata();
        // The counter runs on through the loop, so only its increase is compared.
        const int vibrazioni = Device::vibrations();
        campo->text = testo;
        // Focus is taken away first, so that finding it in the field afterwards is settaEta's
        // doing.
        engine.set_focus(nullptr);
        eta.settaEta();
        EXPECT_EQ(Device::vibrations(), vibrazioni + 1);
        EXPECT_FALSE(settings().has_key("age"));
        EXPECT_EQ(EtaEAdv::age, 0);
        EXPECT_TRUE(campo->focused()) << "the focus goes back into the field";
        frames(1);
        EXPECT_EQ(engine.scene_index(), kEta);
    }
}

TEST_F(AgeScreen, StoredAgeIsReadBackAndSkipsTheScreenOnlyWithAgeSet) {
    // With ageSet false the stored 31 is ignored altogether: the field stays empty, age stays 0
    // and the scene does not change.
    for (bool age_set : {true, false}) {
        SCOPED_TRACE(age_set);
        engine.load_scene_now(kEta);
        settings().set_int("age", 31);
        EtaEAdv::age = 0;
        auto& eta = schermata(age_set);
        EXPECT_EQ(EtaEAdv::questo.get(), &eta);
        // Read before the frame ends: the switch then takes the field with its scene.
        EXPECT_EQ(campo->text, age_set ? "31" : "") << "shown in the field";
        frames(1);
        if (age_set) {
            EXPECT_EQ(EtaEAdv::age, 31);
            EXPECT_EQ(engine.scene_index(), kDopo);
        } else {
            EXPECT_EQ(EtaEAdv::age, 0);
            EXPECT_EQ(engine.scene_index(), kEta);
        }
    }
}

TEST_F(AgeScreen, WithoutStoredAgeTheScreenStays) {
    EtaEAdv::age = 0;
    schermata();
    // A switch would show after one frame, as in the tests above; the second leaves some margin.
    frames(2);
    EXPECT_EQ(engine.scene_index(), kEta);
    EXPECT_EQ(EtaEAdv::age, 0);
}

}  // namespace
