// The advert mediator, its provider and the SDK stand-in, on a headless engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/widgets.hpp"
#include "services/admob_ads.hpp"
#include "services/class_state.hpp"
#include "services/main_ads.hpp"

using namespace pig::engine;
using namespace pig::services;

namespace {

// One engine step at 60 frames a second. Every wait in these tests is a whole number of such
// steps, so 0.1 s of game time at scale 1 is 6 frames.
constexpr float kFrame = 1.0f / 60.0f;

// Runs the mediator's closing routine, as the match screen does.
class Host : public Behaviour {};

struct AdsFixture : ::testing::Test {
    Engine e;
    std::vector<std::string> events;
    int fine = 0;
    Host* host = nullptr;
    AdmobAds* admob = nullptr;
    MainAds* main = nullptr;

    // Class-level state outlives an Engine, so it is reset before the first object is created;
    // otherwise a provider registered by an earlier test could still be found here.
    AdsFixture() {
        Resources::set_root(PIG_SOURCE_DIR "/assets");
        reset_class_state();
        host = &e.create_object("host").add<Host>();
    }
    // The objects go first, while the class-level state they may still use in their teardown is in
    // place, and the reset follows.
    ~AdsFixture() override {
        e.clear();
        reset_class_state();
    }

    // Provider configured in code only (no configuration resource), with quick stand-in timings.
    void build_configured(const std::string& inter = "unit-int", const std::string& premio = "",
                          const std::string& banner = "", bool mostra_banner = false) {
        // Provider and mediator share this one object, so destroying it takes both away and leaves
        // admob and main dangling.
        GameObject& o = e.create_object("Pubblicita");
        admob = &o.add<AdmobAds>();
        admob->configurazione = "no-such-advert-config";
        admob->test = true;
        // The keys are filled by position, with the banner third, the interstitial fourth and the
        // rewarded unit last. An empty string means that kind of advert has no unit.
        admob->androidTest = {"acc", "app", banner, inter, premio};
        auto& s = sdk::MobileAds::stand_in();
        // With this delay frames(2) leaves an advert still loading, while frames(1.0f) is long
        // enough to have it loaded.
        s.load_delay = 0.5f;
        s.auto_close = 2.0f;
        s.reward_after = 1.0f;
        // The mediator starts its provider as soon as it is created.
        main = &o.add_disabled<MainAds>();
        // The flag has to be set while the mediator is still disabled, because enabling it starts
        // the provider.
        main->mostraBanner = mostra_banner;
        main->set_enabled(true);
        record();
    }

    void build_from_assets() {
        GameObject& o = e.create_object("Pubblicita");
        admob = &o.add<AdmobAds>();
        main = &o.add<MainAds>();
        record();
    }

    // Each event appends its name to one shared list, so a test checks the order across different
    // events as well as their number. Call it once for each mediator, after main is set; a second
    // call would record each event twice.
    void record() {
        const auto rec = [this](const char* name) {
            return [this, name] { events.emplace_back(name); };
        };
        main->allaApertura.subscribe(rec("apertura"));
        main->allaAperturaInt.subscribe(rec("apertura_int"));
        main->allaChiusura.subscribe(rec("chiusura"));
        main->allaChiusuraInt.subscribe(rec("chiusura_int"));
        main->allaAperturaPrize.subscribe(rec("apertura_premio"));
        main->allaChiusuraPrize.subscribe(rec("chiusura_premio"));
        main->daiIlPremio.subscribe(rec("premio"));
        main->skippato.subscribe(rec("skippato"));
    }

    // Adding 0.5 before the cast rounds to the nearest frame: 0.15 s gives 9 frames even if the
    // division comes out just under 9. The argument must not be negative, and it needs the f
    // suffix, since a double is ambiguous between the two overloads.
    void frames(float seconds) {
        e.run_frames(static_cast<std::uint64_t>(seconds / kFrame + 0.5f), kFrame);
    }
    void frames(int n) { e.run_frames(static_cast<std::uint64_t>(n), kFrame); }

    // The callback counts instead of setting a flag because one request can call it more than
    // once: at the closing itself and again from the mediator's routine.
    void show_int() {
        main->showInt(*host, true, [this] { ++fine; });
    }
    bool panel_up() const { return e.find("AdvertPanel") != nullptr; }
};

using Events = std::vector<std::string>;

TEST_F(AdsFixture, ConfigurationResourceSetsKeysAndTheSdkLoadsAfterItsDelay) {
    build_from_assets();
    EXPECT_TRUE(admob->test) << "assets/ads.json asks for the test key set";
    EXPECT_EQ(admob->selezionata.inter, admob->androidTest.inter);
    EXPECT_FALSE(admob->selezionata.inter.empty());
    EXPECT_FALSE(admob->interstitial) << "created only when the SDK has initialised";
    frames(2);
    ASSERT_TRUE(sdk::MobileAds::initialized());
    EXPECT_TRUE(sdk::MobileAds::request_configuration().tag_for_child_directed_treatment);
    ASSERT_TRUE(admob->interstitial);
    EXPECT_EQ(admob->interstitial->last_request().extras.at("npa"), "1");
    const float delay = sdk::MobileAds::stand_in().load_delay;
    ASSERT_GT(delay, 0.2f);
    frames(delay - 0.1f);
    EXPECT_FALSE(admob->interstitial->is_loaded()) << "not before the load delay";
    frames(0.2f);
    EXPECT_TRUE(admob->interstitial->is_loaded());
    EXPECT_TRUE(events.empty());
}

TEST_F(AdsFixture, MissingOrBrokenConfigurationKeepsConfiguredValues) {
    build_configured();
    EXPECT_EQ(admob->selezionata.inter, "unit-int");
    // A name that climbs out of the resource root makes the read fail, and a failed read must
    // leave the key set as it was.
    admob->configurazione = "../outside";
    EXPECT_FALSE(admob->leggi_configurazione());
    EXPECT_EQ(admob->androidTest.inter, "unit-int");
}

TEST_F(AdsFixture, ShowWithoutUsaOnlyLoadsTheNext) {
    build_configured();
    frames(2);
    ASSERT_TRUE(admob->interstitial);
    const int before = admob->interstitial->load_requests();
    main->showInt(*host, false, [this] { ++fine; });
    // A full second is far more than the closing routine's frame and 0.1 s, so a routine started
    // by mistake would show up in the events and in fine.
    frames(1.0f);
    EXPECT_EQ(admob->interstitial->load_requests(), before + 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(fine, 0);
    EXPECT_EQ(admob->interstitial->shows(), 0);
    EXPECT_FALSE(panel_up());
}

TEST_F(AdsFixture, NothingLoadedClosesAtOnceAndAgainAfterAFrameAndATenth) {
    build_configured();
    frames(2);  // initialised, still loading
    ASSERT_FALSE(admob->interstitial->is_loaded());
    show_int();
    // All four events arrive inside showInt, before another frame runs, so the caller goes on at
    // once when there is nothing to show.
    const Events once{"apertura", "apertura_int", "chiusura", "chiusura_int"};
    EXPECT_EQ(events, once);
    EXPECT_EQ(fine, 1);
    frames(1);
    EXPECT_EQ(events, once) << "the routine first waits a frame";
    frames(0.05f);
    EXPECT_EQ(fine, 1) << "then 0.1 s of game time";
    // That makes 10 frames since the request, past the one frame and 6 more that the routine
    // needs; the 4 frames before this were too few.
    frames(0.1f);
    Events twice = once;
    twice.insert(twice.end(), {"chiusura", "chiusura_int"});
    EXPECT_EQ(events, twice);
    EXPECT_EQ(fine, 2);
    EXPECT_FALSE(panel_up());
}

TEST_F(AdsFixture, InterstitialPausesTheGameAndATapClosesIt) {
    build_configured();
    frames(1.0f);
    ASSERT_TRUE(admob->interstitial->is_loaded());
    // A scale other than the default 1 shows that closing restores the earlier value and does not
    // simply set 1.
    e.clock().set_time_scale(0.5f);
    show_int();
    EXPECT_EQ(events, (Events{"apertura", "apertura_int"}));
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 0.f) << "paused under the advert";
    GameObject* panel = e.find("AdvertPanel");
    ASSERT_NE(panel, nullptr);
    for (const char* child : {"Titolo", "Testo", "Chiudi"}) {
        GameObject* c = panel->find(child);
        ASSERT_NE(c, nullptr) << child;
        ASSERT_NE(c->get<Label>(), nullptr) << child;
        EXPECT_FALSE(c->get<Label>()->text.empty()) << child;
    }
    frames(1.0f);
    EXPECT_TRUE(panel_up());
    EXPECT_EQ(fine, 0) << "the closing routine counts game time, which stands still";

    e.input().inject_pointer_down();
    frames(1);
    EXPECT_FALSE(panel_up());
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 0.5f) << "the time scale from before the advert";
    EXPECT_EQ(events, (Events{"apertura", "apertura_int", "chiusura", "chiusura_int"}));
    EXPECT_EQ(fine, 1);
    // At scale 0.5 these 30 frames give 0.25 s of game time, enough for the routine's 0.1 s.
    frames(0.5f);
    EXPECT_EQ(fine, 2) << "and once more by the mediator's routine";
}

TEST_F(AdsFixture, TheTapThatClosesAnAdvertReachesNothingBehindIt) {
    // A tap wait of the game behind the advert, updated before the advert's panel.
    struct TapWatcher : Behaviour {
        int taps = 0;
        void update() override { taps += engine().input().pointer_down() ? 1 : 0; }
    };
    auto& behind = e.create_object("behind").add<TapWatcher>();
    build_configured();
    frames(1.0f);
    show_int();
    frames(2);
    e.input().inject_pointer_down();
    frames(1);
    ASSERT_FALSE(panel_up());
    // Two more frames would reveal a tap that was merely delayed and not swallowed.
    frames(2);
    EXPECT_EQ(behind.taps, 0);
    e.input().inject_pointer_down();
    frames(1);
    EXPECT_EQ(behind.taps, 1) << "the next tap is the game's again";
}

TEST_F(AdsFixture, InterstitialClosesItselfAfterItsTime) {
    build_configured();
    frames(1.0f);
    show_int();
    // The advert must count its own time apart from game time, which is stopped while it is up. At
    // 1.9 s of 2.0 it still shows.
    frames(sdk::MobileAds::stand_in().auto_close - 0.1f);
    EXPECT_TRUE(panel_up());
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 0.f);
    // This ends at 2.05 s, about 3 frames after the advert closes. The routine needs 0.1 s of game
    // time, so fine is still 1 here; a longer wait would make it 2.
    frames(0.15f);
    EXPECT_FALSE(panel_up());
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 1.f);
    EXPECT_EQ(events, (Events{"apertura", "apertura_int", "chiusura", "chiusura_int"}));
    EXPECT_EQ(fine, 1);
}

TEST_F(AdsFixture, ATouchHeldWhenTheAdvertOpensDoesNotCloseIt) {
    build_configured();
    frames(1.0f);
    // The touch gets a frame of its own before the advert opens, so it is already held and not new
    // when the panel first looks at it.
    e.input().inject_touches(1);
    frames(1);
    show_int();
    frames(5);
    EXPECT_TRUE(panel_up());
    // The release needs its own frame, or the next touch would look like the old one still held.
    e.input().inject_touches(0);
    frames(1);
    e.input().inject_touches(1);
    frames(1);
    EXPECT_FALSE(panel_up()) << "a new touch closes it";
    e.input().inject_touches(0);
}

TEST_F(AdsFixture, TheNextInterstitialIsLoadedAfterAShow) {
    build_configured();
    frames(1.0f);
    show_int();
    e.input().inject_pointer_down();
    frames(1);
    ASSERT_FALSE(panel_up());
    EXPECT_FALSE(admob->interstitial->is_loaded());
    // Nothing here asks for another load, so the advert found after 0.7 s, longer than the 0.5 s
    // delay, was requested by the provider itself.
    frames(0.7f);
    EXPECT_TRUE(admob->interstitial->is_loaded());
    show_int();
    EXPECT_TRUE(panel_up());
    EXPECT_EQ(admob->interstitial->shows(), 2);
}

TEST_F(AdsFixture, NoFillOrNoUnitMeansNoAdvertButTheCallerGoesOn) {
    struct Case {
        const char* name;
        std::string unit;
        bool fill;
    };
    for (const Case& c : {Case{"no fill", "unit-int", false}, Case{"no unit", "", true}}) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture, so each round repeats the setup by hand. Clearing the
        // engine destroys host too, which is why it is created again before use.
        e.clear();
        reset_class_state();
        events.clear();
        fine = 0;
        host = &e.create_object("host").add<Host>();
        build_configured(c.unit);
        // Set before the first frame runs, since the interstitial is created and loaded only once
        // the SDK has initialised.
        sdk::MobileAds::stand_in().fill = c.fill;
        frames(1.0f);
        // Without a unit there is no interstitial object at all; without fill there is one that
        // stays unloaded. The mediator has to cope with both.
        EXPECT_EQ(static_cast<bool>(admob->interstitial), !c.unit.empty());
        show_int();
        EXPECT_FALSE(panel_up());
        EXPECT_EQ(events, (Events{"apertura", "apertura_int", "chiusura", "chiusura_int"}));
        frames(0.3f);
        EXPECT_EQ(fine, 2);
    }
}

TEST_F(AdsFixture, RewardedAdvertGrantsThenCloses) {
    build_configured("", "unit-premio");
    frames(1.0f);
    ASSERT_TRUE(admob->rewardedAd);
    ASSERT_TRUE(admob->rewardedAd->is_loaded());
    main->showPrizeInt(*host, [this] { ++fine; });
    EXPECT_EQ(events, (Events{"apertura", "apertura_premio"}));
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 0.f);
    // At 1.05 s the reward is about 3 frames old, too few for the routine's 0.1 s, so the closing
    // events seen here come from the reward alone. They precede the reward event itself.
    frames(sdk::MobileAds::stand_in().reward_after + 0.05f);
    const Events rewarded{"apertura", "apertura_premio", "chiusura", "chiusura_premio", "premio"};
    EXPECT_EQ(events, rewarded);
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 1.f) << "the reward gives the game its time back";
    EXPECT_TRUE(panel_up()) << "still up after the reward";
    // With game time running again the mediator's routine adds its closing steps.
    frames(0.2f);
    Events routine = rewarded;
    routine.insert(routine.end(), {"chiusura", "chiusura_premio"});
    EXPECT_EQ(events, routine);
    e.input().inject_pointer_down();
    frames(1);
    EXPECT_FALSE(panel_up());
    // Closing by tap raises skippato even though the reward was already given, so a listener
    // cannot read it as proof that no reward came.
    routine.insert(routine.end(), {"chiusura", "chiusura_premio", "skippato"});
    EXPECT_EQ(events, routine);
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 1.f);
    // One call for each closing: with the reward, from the routine, and from the tap.
    EXPECT_EQ(fine, 3);
}

TEST_F(AdsFixture, BannerAppearsWhenAskedForAndGoesWithTheProvider) {
    build_configured("", "", "unit-banner", true);
    frames(1.0f);
    ASSERT_TRUE(admob->banner);
    EXPECT_EQ(admob->banner->unit(), "unit-banner");
    EXPECT_EQ(admob->banner->last_request().extras.at("npa"), "1");
    GameObject* b = e.find("AdvertBanner");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->active_self());
    EXPECT_FLOAT_EQ(b->rect().anchor_min.y, 0.f) << "at the bottom";
    // The banner is an object found by its own name, so it goes only because the provider takes it
    // along.
    e.destroy(admob->game_object());
    frames(1);
    EXPECT_EQ(e.find("AdvertBanner"), nullptr);
}

TEST_F(AdsFixture, NoBannerWhenTheMediatorDoesNotShowOne) {
    // The unit is present, so the mediator's flag alone keeps the banner from being created.
    build_configured("", "", "unit-banner", false);
    frames(1.0f);
    EXPECT_FALSE(admob->banner);
    EXPECT_EQ(e.find("AdvertBanner"), nullptr);
}

TEST_F(AdsFixture, ProviderDestroyedDuringAnAdvertUnpausesTheGame) {
    build_configured();
    frames(1.0f);
    show_int();
    ASSERT_FLOAT_EQ(e.clock().time_scale(), 0.f);
    e.destroy(admob->game_object());
    // One frame is far below the 2.0 s automatic close and no tap was injected, so only the
    // provider's destruction can have restored the time scale.
    frames(1);
    EXPECT_FLOAT_EQ(e.clock().time_scale(), 1.f);
    EXPECT_FALSE(panel_up());
}

TEST_F(AdsFixture, MediatorWithoutProviderStillEndsTheRequest) {
    main = &e.create_object("solo").add<MainAds>();
    record();
    show_int();
    frames(0.3f);
    EXPECT_EQ(fine, 1) << "the closing routine alone";
    // No opening events appear, as those come with a provider; the callback still runs, so a
    // caller waiting for it is not stuck.
    EXPECT_EQ(events, (Events{"chiusura", "chiusura_int"}));
}

TEST(Providers, StartRunsOnceAndVungleTakesItsAndroidKeys) {
    Engine e;
    auto& v = e.create_object("v").add<AdsVungle>();
    v.android = {"a", "b", "c", "d", "e"};
    // The filler differs from every Android value, so a choice of the wrong platform's set would
    // show in selezionata.
    v.ios = {"i", "i", "i", "i", "i"};
    EXPECT_EQ(AdsVungle::questo_iads.get(), &v);
    v.start();
    EXPECT_TRUE(v.avviato());
    EXPECT_EQ(v.selezionata.inter, "d");
    // Emptying the selection makes a second start visible, because it would fill in "d" again.
    v.selezionata = {};
    e.step(kFrame);  // the engine's call before the first frame
    EXPECT_TRUE(v.selezionata.inter.empty()) << "not started twice";
    auto& d = e.create_object("d").add<DummyIADS>();
    EXPECT_EQ(DummyIADS::questo_iads.get(), &d);
    auto& w = e.create_object("w").add<VungleAds>();
    EXPECT_EQ(VungleAds::questo_iads.get(), &w);
}

}  // namespace
