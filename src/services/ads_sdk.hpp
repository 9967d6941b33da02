// Stand-in for the mobile advertising SDK that AdmobAds drives. It keeps the SDK's shape
// (initialise with a completion, request configuration, interstitial / rewarded / banner objects
// with load, is-loaded, show and their events) and behaves like it on a desktop:
//
// - loads complete after a short delay of real time;
// - a full-screen advert is a root screen object "AdvertPanel" covering the whole canvas, with the
//   labels "Titolo", "Testo" and "Chiudi" (title, body, close hint) that the frontend draws; it
//   closes on a new tap or by itself after a few seconds of real time;
// - while a full-screen advert is up the game is paused (time scale 0), as a phone pauses the app
//   under the SDK's own screen; restoring the time scale is the caller's business (AdmobAds);
// - a banner is a root screen object "AdvertBanner" with one label.
//
// Timers run as routines on a host behaviour given at creation (the provider object), so
// everything happens on the main thread and stops with the host. Every SDK object owns the
// screen object it shows and destroys it when it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/event.hpp"
#include "engine/game_object.hpp"
#include "engine/routine.hpp"

namespace pig::services::sdk {

struct AdRequest {
    std::map<std::string, std::string> extras;
    AdRequest& add_extra(std::string key, std::string value) {
        extras[std::move(key)] = std::move(value);
        return *this;
    }
};

struct RequestConfiguration {
    bool tag_for_child_directed_treatment = false;
    std::vector<std::string> test_device_ids;
};

struct AdSize {
    int width = 320;
    int height = 50;
    // Anchored adaptive banner for landscape at the full screen width.
    static AdSize anchored_adaptive_full_width_landscape();
};

enum class AdPosition { Top, Bottom };

// How the stand-in behaves and what its panels say; read from the advert configuration.
struct StandIn {
    float init_delay = 0;      // seconds until initialise completes (0: the next frame)
    float load_delay = 1.5f;   // seconds until a load completes
    float auto_close = 5.f;    // a full-screen advert closes itself after this long
    float reward_after = 4.f;  // a rewarded advert grants its reward after this long
    bool fill = true;          // false: every load fails (no advert available)
    float screen_width = 800;  // canvas width the banner size is worked out for
    std::string title = "Advertisement";
    std::string body = "Your advert could be here.";
    std::string close_hint = "Tap to close";
    std::string banner_text = "Advertisement";
};

class MobileAds {
  public:
    // Completes on a later frame of `host` (after init_delay); nothing happens if the host goes.
    static void initialize(engine::Behaviour& host, std::function<void()> on_complete);
    static bool initialized() { return initialized_; }
    static void set_request_configuration(RequestConfiguration c) { config_ = std::move(c); }
    static const RequestConfiguration& request_configuration() { return config_; }
    static StandIn& stand_in() { return stand_in_; }
    // Clean class-wide state (tests).
    static void reset();

  private:
    static inline bool initialized_ = false;
    static inline RequestConfiguration config_;
    static inline StandIn stand_in_;
};

class AdvertPanelView;

// An interstitial or rewarded advert.
class FullScreenAd {
  public:
    enum class Kind { interstitial, rewarded };
    FullScreenAd(Kind kind, std::string unit, engine::Behaviour& host);
    virtual ~FullScreenAd();
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    // Starts loading (after the load delay the advert is loaded or failed). A load while one is
    // under way or while a loaded advert waits is not repeated; one asked while the advert is up
    // starts when it closes.
    void load(const AdRequest& request);
    bool is_loaded() const { return loaded_; }
    bool is_showing() const { return showing_; }
    // Shows the loaded advert; does nothing when none is loaded.
    void show();
    // What a tap on the panel does.
    void close();

    const std::string& unit() const { return unit_; }
    const AdRequest& last_request() const { return last_request_; }
    int load_requests() const { return load_requests_; }
    int shows() const { return shows_; }
    engine::GameObject* panel() const { return panel_.get(); }

    engine::Event<> on_ad_loaded;
    engine::Event<> on_ad_failed_to_load;
    engine::Event<> on_ad_opening;
    engine::Event<> on_ad_closed;

  protected:
    // Real seconds the panel has been up (the rewarded advert's reward timer).
    virtual void on_shown_for(float) {}

  private:
    friend class AdvertPanelView;
    engine::Routine load_routine(float delay);
    void start_load();
    void panel_tick(float shown_for);

    Kind kind_;
    std::string unit_;
    engine::Handle<engine::Behaviour> host_;
    engine::RoutineId loading_;
    bool loaded_ = false;
    bool showing_ = false;
    bool load_after_close_ = false;
    AdRequest last_request_;
    int load_requests_ = 0;
    int shows_ = 0;
    engine::Handle<engine::GameObject> panel_;
    engine::Handle<AdvertPanelView> view_;
};

class InterstitialAd : public FullScreenAd {
  public:
    InterstitialAd(std::string unit, engine::Behaviour& host)
        : FullScreenAd(Kind::interstitial, std::move(unit), host) {}
};

class RewardedAd : public FullScreenAd {
  public:
    RewardedAd(std::string unit, engine::Behaviour& host)
        : FullScreenAd(Kind::rewarded, std::move(unit), host) {}
    engine::Event<> on_user_earned_reward;

  protected:
    void on_shown_for(float seconds) override;

  private:
    bool rewarded_ = false;
    friend class FullScreenAd;
};

class BannerView {
  public:
    BannerView(std::string unit, AdSize size, AdPosition position, engine::Behaviour& host);
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    // After the load delay the banner object appears (when loads are filled).
    void load(const AdRequest& request);
    void hide();
    void show();
    bool visible() const;
    const std::string& unit() const { return unit_; }
    const AdRequest& last_request() const { return last_request_; }
    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }
    engine::GameObject* object() const { return object_.get(); }

  private:
    engine::Routine load_routine(float delay);

    std::string unit_;
    AdSize size_;
    AdPosition position_;
    engine::Handle<engine::Behaviour> host_;
    engine::RoutineId loading_;
    AdRequest last_request_;
    bool hidden_ = false;
    engine::Handle<engine::GameObject> object_;
};

// The behaviour on the full-screen panel: closes its advert on a new tap or after the
// auto-close time, counting real time (the game is paused under it).
class AdvertPanelView : public engine::Behaviour {
  public:
    FullScreenAd* owner = nullptr;  // cleared by the advert when it goes

  protected:
    void awake() override;
    void update() override;
    void on_destroy() override;

  private:
    double opened_at_ = 0;
    bool touch_at_open_ = false;
    bool captured_ = false;
};

}  // namespace pig::services::sdk
