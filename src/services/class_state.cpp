#include "services/class_state.hpp"

#include "services/admob_ads.hpp"
#include "services/ads_sdk.hpp"
#include "services/analitics.hpp"
#include "services/iads.hpp"
#include "services/main_ads.hpp"

namespace pig::services {

void reset_class_state() {
    sdk::MobileAds::reset();
    MainAds::reset();
    AdmobAds::reset();
    DummyIADS::questo_iads.reset();
    AdsVungle::questo_iads.reset();
    VungleAds::questo_iads.reset();
    Analitics::reset();
}

}  // namespace pig::services
