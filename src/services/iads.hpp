// The advertising provider interface and the providers that do nothing (or almost).
//
// A provider is a screen behaviour. Its `start()` is the provider's start, called by the mediator
// when the mediator is created; the engine calls the same operation before the provider's first
// frame, so it runs once, on whichever call comes first.
#pragma once

#include <string>

#include "engine/event.hpp"
#include "engine/game_object.hpp"

namespace pig::services {

class MainAds;

// One key set per platform and mode. An empty unit switches that kind of advert off.
struct ChiaviPubblicita {
    std::string accountID;
    std::string appId;
    std::string banner;
    std::string inter;
    std::string premio;
};

class IADS : public engine::Behaviour {
  public:
    void start() final;
    virtual void showBanner() {}
    virtual void requestInt() {}
    virtual void requestPrizeInt() {}
    virtual void showInt(MainAds& mainAds, engine::Event<>& allaAperturaInt,
                         engine::Event<>& allaApertura);
    virtual void showPrizeInt(MainAds& mainAds, engine::Event<>& daiIlPremio,
                              engine::Event<>& skippato, engine::Event<>& allaAperturaPrize,
                              engine::Event<>& allaApertura);

    bool avviato() const { return avviato_; }

  protected:
    // The provider's own start.
    virtual void avvia() {}

  private:
    bool avviato_ = false;
};

class DummyIADS : public IADS {
  public:
    static inline engine::Handle<DummyIADS> questo_iads;

  protected:
    void awake() override { questo_iads = this; }
};

// Selects its Android key set at start; nothing else.
class AdsVungle : public IADS {
  public:
    static inline engine::Handle<AdsVungle> questo_iads;
    ChiaviPubblicita android;
    ChiaviPubblicita ios;
    ChiaviPubblicita selezionata;

  protected:
    void awake() override { questo_iads = this; }
    void avvia() override { selezionata = android; }
};

// Only registers itself.
class VungleAds : public IADS {
  public:
    static inline engine::Handle<VungleAds> questo_iads;

  protected:
    void awake() override { questo_iads = this; }
};

}  // namespace pig::services
