// The advert mediator: every advert request goes through it to the provider selected when it
// was created (AdmobAds), and it raises the screen's open and close events and runs the caller's
// end action. It lives on a screen object of the scene; the provider must have been created
// before it (the scene adds AdmobAds first).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/event.hpp"
#include "engine/game_object.hpp"
#include "engine/routine.hpp"
#include "services/iads.hpp"

namespace pig::services {

class MainAds : public engine::Behaviour {
  public:
    using AzioneFine = std::function<void()>;

    bool mostraBanner = true;

    engine::Event<> daiIlPremio;
    engine::Event<> allaChiusuraInt;
    engine::Event<> allaChiusuraPrize;
    engine::Event<> allaAperturaInt;
    engine::Event<> allaAperturaPrize;
    engine::Event<> allaChiusura;
    engine::Event<> allaApertura;

    AzioneFine actionFineInt;
    AzioneFine actionFinePrize;

    engine::Event<> skippato;

    static inline engine::Handle<IADS> selezionata;
    static inline engine::Handle<MainAds> questo;

    std::vector<std::string> ads_device_test_android;
    std::vector<std::string> ads_device_test_ios;

    virtual void requestInt();
    virtual void requestPrizeInt();
    // Shows an interstitial when `usa`; in every case asks for the next one. `m` runs the
    // closing routine; `action_fine` runs when the advert is over (possibly twice: once by the
    // routine, once by the provider).
    virtual void showInt(engine::Behaviour& m, bool usa, AzioneFine action_fine);
    virtual void showPrizeInt(engine::Behaviour& m, AzioneFine action_fine);
    virtual void allaChiusuraIntFnc();
    virtual void allaChiusuraPrizeFnc();

    // Clean class-wide state (tests).
    static void reset();

  protected:
    void awake() override;
};

}  // namespace pig::services
