/*
 * Connects the game's advert mediator to the advertising SDK. Starting reads the configuration,
 * picks a key set and initialises the SDK; its completion creates the full-screen adverts and
 * requests their first loads. Showing an advert stores the mediator and its events, saves the time
 * scale and hands over to the SDK, whose callbacks later restore the time and report back. The
 * saved time scale and the stored events are shared by interstitial and rewarded adverts, so they
 * describe the latest show call.
 */
#include "services/admob_ads.hpp"

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "engine/json_resource.hpp"
#include "services/main_ads.hpp"

namespace pig::services {

using nlohmann::json;

namespace {

// A missing set or key keeps the value already in `k`. A value of the wrong type throws, which is
// why the caller passes copies.
void leggi_chiavi(const json& j, const char* nome, ChiaviPubblicita& k) {
    if (!j.contains(nome)) return;
    const json& c = j.at(nome);
    k.accountID = c.value("accountID", k.accountID);
    k.appId = c.value("appId", k.appId);
    k.banner = c.value("banner", k.banner);
    k.inter = c.value("inter", k.inter);
    k.premio = c.value("premio", k.premio);
}

// The current values serve as defaults, so a resource may name just the settings it changes. With
// {"load_delay": 3} the load delay becomes 3 and the rest stays.
void leggi_stand_in(const json& j, sdk::StandIn& s) {
    s.init_delay = j.value("init_delay", s.init_delay);
    s.load_delay = j.value("load_delay", s.load_delay);
    s.auto_close = j.value("auto_close", s.auto_close);
    s.reward_after = j.value("reward_after", s.reward_after);
    s.fill = j.value("fill", s.fill);
    s.screen_width = j.value("screen_width", s.screen_width);
    s.title = j.value("title", s.title);
    s.body = j.value("body", s.body);
    s.close_hint = j.value("close_hint", s.close_hint);
    s.banner_text = j.value("banner_text", s.banner_text);
}

}  // namespace

void AdmobAds::awake() {
    questo_iads = this;
    adsize = sdk::AdSize::anchored_adaptive_full_width_landscape();
}

bool AdmobAds::leggi_configurazione() {
    // Read into copies so that a wrongly typed value leaves everything as it was.
    return engine::load_json_resource(
        configurazione, "advert configuration", "configured values kept", [this](const json& j) {
            bool t = j.value("test", test);
            ChiaviPubblicita a = android, i = ios, at = androidTest, it = iosTest;
            if (j.contains("keys")) {
                const json& k = j.at("keys");
                leggi_chiavi(k, "android", a);
                leggi_chiavi(k, "ios", i);
                leggi_chiavi(k, "androidTest", at);
                leggi_chiavi(k, "iosTest", it);
            }
            sdk::AdPosition pos = adPosition;
            // "top" selects the top edge and any other string the bottom one. Without the entry
            // the configured position stays.
            if (j.contains("banner_position"))
                pos = j.at("banner_position").get<std::string>() == "top" ? sdk::AdPosition::Top
                                                                          : sdk::AdPosition::Bottom;
            sdk::StandIn s = sdk::MobileAds::stand_in();
            if (j.contains("stand_in")) leggi_stand_in(j.at("stand_in"), s);
            // The mediator configured on this object comes before the class-wide one. With
            // neither, the device lists are not read at all.
            MainAds* m = mainads ? mainads.get() : MainAds::questo.get();
            std::vector<std::string> dev_a, dev_i;
            if (m) {
                dev_a = j.value("ads_device_test_android", m->ads_device_test_android);
                dev_i = j.value("ads_device_test_ios", m->ads_device_test_ios);
            }

            test = t;
            android = a;
            ios = i;
            androidTest = at;
            iosTest = it;
            adPosition = pos;
            sdk::MobileAds::stand_in() = s;
            adsize = sdk::AdSize::anchored_adaptive_full_width_landscape();
            if (m) {
                m->ads_device_test_android = std::move(dev_a);
                m->ads_device_test_ios = std::move(dev_i);
            }
        });
}

void AdmobAds::avvia() {
    // Has to come first: the choice of key set depends on `test` and on the keys, and both may
    // come from the resource.
    leggi_configurazione();
    selezionata = test ? androidTest : android;

    sdk::RequestConfiguration rc;
    rc.tag_for_child_directed_treatment = true;
    if (MainAds* m = mainads ? mainads.get() : MainAds::questo.get())
        rc.test_device_ids = m->ads_device_test_android;
    ads_device_test = rc.test_device_ids;

    // The completion runs on a later frame, so it holds `rc` by value. It sets the request
    // configuration before the first load is requested.
    sdk::MobileAds::initialize(*this, [this, rc] {
        sdk::MobileAds::set_request_configuration(rc);
        // An empty unit means that this kind of advert is not used: its object stays null, and the
        // request and show methods allow for that. Handlers are subscribed before the first load.
        if (!selezionata.inter.empty()) {
            interstitial = std::make_unique<sdk::InterstitialAd>(selezionata.inter, *this);
            interstitial->on_ad_closed.subscribe([this] { interstitial_chiuso(); });
            requestInt();
        }
        if (!selezionata.premio.empty()) {
            rewardedAd = std::make_unique<sdk::RewardedAd>(selezionata.premio, *this);
            rewardedAd->on_ad_closed.subscribe([this] { premio_chiuso(); });
            rewardedAd->on_user_earned_reward.subscribe([this] { premio_guadagnato(); });
            requestPrizeInt();
        }
        MainAds* m = mainads ? mainads.get() : MainAds::questo.get();
        if (m && m->mostraBanner && !selezionata.banner.empty()) showBanner();
    });
}

// The extra "npa" set to "1" asks the advert network for non-personalised adverts. All three kinds
// of advert build their requests here, so it goes with each load.
sdk::AdRequest AdmobAds::richiesta() {
    sdk::AdRequest r;
    r.add_extra("npa", "1");
    return r;
}

// The view is made on the first call with the size and position of that moment; changing those
// fields later does not move it. Further calls load into the same view.
void AdmobAds::showBanner() {
    if (selezionata.banner.empty()) return;
    if (!banner)
        banner = std::make_unique<sdk::BannerView>(selezionata.banner, adsize, adPosition, *this);
    banner->load(richiesta());
}

void AdmobAds::requestInt() {
    if (interstitial) interstitial->load(richiesta());
}

void AdmobAds::requestPrizeInt() {
    if (rewardedAd) rewardedAd->load(richiesta());
}

// The events belong to the mediator, so a pointer that is not null may still dangle. The handle is
// what tells whether the owner lives, and it is tested before the event is touched.
void AdmobAds::raise(engine::Event<>* e, const engine::Handle<MainAds>& owner) {
    if (e && owner) e->raise();
}

void AdmobAds::showInt(MainAds& mainAds, engine::Event<>& aperturaInt, engine::Event<>& apertura) {
    main = mainAds;
    allaAperturaInt = &aperturaInt;
    allaApertura = &apertura;
    // The opening events are raised even if no advert is ready. The branch without an advert then
    // calls the closing function directly, so an opening is still followed by a closing.
    raise(allaApertura, main);
    raise(allaAperturaInt, main);
    if (interstitial && interstitial->is_loaded()) {
        // Saved before show(), which sets the time scale to 0. At a scale of 1 this stores 1,
        // show() sets 0, and closing puts 1 back; read after show() it would store 0 and the game
        // would stay paused.
        timeScaleOld = engine().clock().time_scale();
        interstitial->show();
    } else {
        mainAds.allaChiusuraIntFnc();
    }
    // While the advert is up, this request is kept and starts when it closes. If none was shown,
    // it starts a load now, unless one is already under way.
    requestInt();
}

// Same order as showInt(): store the mediator and its events, raise the openings, save the time
// scale, show, then request the next advert.
void AdmobAds::showPrizeInt(MainAds& mainAds, engine::Event<>& premio, engine::Event<>& salta,
                            engine::Event<>& aperturaPrize, engine::Event<>& apertura) {
    main = mainAds;
    daiIlPremio = &premio;
    skippato = &salta;
    allaAperturaPrize = &aperturaPrize;
    allaApertura = &apertura;
    raise(allaApertura, main);
    raise(allaAperturaPrize, main);
    if (rewardedAd && rewardedAd->is_loaded()) {
        timeScaleOld = engine().clock().time_scale();
        rewardedAd->show();
    } else {
        mainAds.allaChiusuraPrizeFnc();
    }
    requestPrizeInt();
}

void AdmobAds::ripristina_tempo() {
    engine().clock().set_time_scale(timeScaleOld);
}

// Time is restored before the mediator is told, so its closing code already runs at the old scale.
// It is restored even if the mediator has gone in the meantime.
void AdmobAds::interstitial_chiuso() {
    ripristina_tempo();
    if (MainAds* m = main.get()) m->allaChiusuraIntFnc();
}

void AdmobAds::premio_guadagnato() {
    ripristina_tempo();
    if (MainAds* m = main.get()) m->allaChiusuraPrizeFnc();
    raise(daiIlPremio, main);
}

void AdmobAds::premio_chiuso() {
    ripristina_tempo();
    if (MainAds* m = main.get()) m->allaChiusuraPrizeFnc();
    raise(skippato, main);
}

void AdmobAds::on_destroy() {
    // An advert still up when the provider goes must not leave the game paused.
    const bool su =
        (interstitial && interstitial->is_showing()) || (rewardedAd && rewardedAd->is_showing());
    // Destroying a showing advert does not raise its closed event, so the usual restore would not
    // run. The test above must precede the resets, because it asks the advert objects.
    if (su) ripristina_tempo();
    if (banner) banner->hide();
    interstitial.reset();
    rewardedAd.reset();
    banner.reset();
}

}  // namespace pig::services
