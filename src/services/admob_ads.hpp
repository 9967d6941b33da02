// The working advert provider: drives the mobile advertising SDK (ads_sdk.hpp).
//
// Its key sets, the test flag and the stand-in's behaviour come from the advert configuration, a
// JSON resource ("ads", assets/ads.json by default) read when the provider starts; values
// configured on the object stay when the resource lacks them. No unit or key is written in code.
//
// Owns the SDK objects; the events it keeps at show time belong to the mediator `main` and are
// raised only while that mediator lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/event.hpp"
#include "services/ads_sdk.hpp"
#include "services/iads.hpp"

namespace pig::services {

class MainAds;

class AdmobAds : public IADS {
  public:
    bool test = false;
    static inline engine::Handle<AdmobAds> questo_iads;
    engine::Event<>* daiIlPremio = nullptr;
    ChiaviPubblicita android;
    ChiaviPubblicita ios;
    ChiaviPubblicita androidTest;
    ChiaviPubblicita iosTest;
    ChiaviPubblicita selezionata;
    engine::Event<>* skippato = nullptr;
    engine::Event<>* allaAperturaPrize = nullptr;
    engine::Event<>* allaAperturaInt = nullptr;
    engine::Event<>* allaApertura = nullptr;
    std::unique_ptr<sdk::BannerView> banner;
    std::unique_ptr<sdk::InterstitialAd> interstitial;
    std::unique_ptr<sdk::RewardedAd> rewardedAd;
    engine::Handle<MainAds> main;
    engine::Handle<MainAds> mainads;
    std::vector<std::string> ads_device_test;
    sdk::AdPosition adPosition = sdk::AdPosition::Bottom;
    sdk::AdSize adsize;
    float timeScaleOld = 1;

    // Resource path of the advert configuration.
    std::string configurazione = "ads";

    void showBanner() override;
    void requestInt() override;
    void requestPrizeInt() override;
    void showInt(MainAds& mainAds, engine::Event<>& allaAperturaInt,
                 engine::Event<>& allaApertura) override;
    void showPrizeInt(MainAds& mainAds, engine::Event<>& daiIlPremio, engine::Event<>& skippato,
                      engine::Event<>& allaAperturaPrize, engine::Event<>& allaApertura) override;

    // Reads the configuration resource into the configured fields and the stand-in's behaviour.
    // False (logged) when it is missing or unreadable; the fields then stay as they were.
    bool leggi_configurazione();

    static void reset() { questo_iads.reset(); }

  protected:
    void awake() override;
    void avvia() override;
    void on_destroy() override;

  private:
    static sdk::AdRequest richiesta();
    void interstitial_chiuso();
    void premio_guadagnato();
    void premio_chiuso();
    void ripristina_tempo();
    static void raise(engine::Event<>* e, const engine::Handle<MainAds>& owner);
};

}  // namespace pig::services
