// Objects shown only to players above a minimum age, on some platforms. Each decides once, when
// it is created, from EtaEAdv::age at that moment (0 when no age is known: hidden).
//
//   VisibileSeAndroid                            on Android
//   VisibileSeIOS                                on iOS
//   VisibileSeIOSAndroid                         on either
//   VisibileSeAnnunciPersonalizzatiEEtaMaggiore  on any platform
#pragma once

#include <cstdint>

#include "engine/game_object.hpp"

namespace pig::ui {

class VisibileSeEta : public engine::Behaviour {
  public:
    std::int32_t minAge = 12;

    // Whether the object should show now: age strictly above minAge and the platform condition.
    bool visibile() const;

  protected:
    virtual bool piattaforma() const = 0;
    void awake() override;
};

class VisibileSeAndroid : public VisibileSeEta {
  protected:
    bool piattaforma() const override;
};

class VisibileSeIOS : public VisibileSeEta {
  protected:
    bool piattaforma() const override;
};

class VisibileSeIOSAndroid : public VisibileSeEta {
  protected:
    bool piattaforma() const override;
};

class VisibileSeAnnunciPersonalizzatiEEtaMaggiore : public VisibileSeEta {
  protected:
    bool piattaforma() const override { return true; }
};

}  // namespace pig::ui
