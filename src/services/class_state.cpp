/*
 * Returns the services' static state to its starting point by calling each one's own reset in
 * turn.
 */
#include "services/class_state.hpp"

#include "services/admob_ads.hpp"
#include "services/abilita_notifica.hpp"
#include "services/ads_sdk.hpp"
#include "services/analitics.hpp"
#include "services/deep_linking.hpp"
#include "services/iads.hpp"
#include "services/main_ads.hpp"
#include "services/notifier.hpp"

namespace pig::services {

void reset_class_state() {
    sdk::MobileAds::reset();
    MainAds::reset();
    AdmobAds::reset();
    DummyIADS::questo_iads.reset();
    AdsVungle::questo_iads.reset();
    VungleAds::questo_iads.reset();
    // Drops only the generator of anonymous ids, so the next one is seeded afresh; the installed
    // AnalyticsService stays.
    Analitics::reset();
    AbilitaNotificaD::reset_class_state();
    DeepLinkingD::reset_class_state();
    LinkReceiver::Instance().reset();
    Notifier::reset();
}

}  // namespace pig::services
