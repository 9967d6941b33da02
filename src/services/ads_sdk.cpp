#include "services/ads_sdk.hpp"

#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "log/log.hpp"

namespace pig::services::sdk {

using engine::Engine;
using engine::GameObject;
using engine::Routine;

// ---- MobileAds

namespace {
// Even with no delay it waits for a frame, so the completion does not run inside initialize(),
// before the caller has finished its own setup. The reference parameter is bound to a static
// member and so outlives the routine.
Routine initialize_routine(float delay, std::function<void()> on_complete, bool& initialized) {
    if (delay > 0) {
        co_await engine::wait_seconds_realtime(delay);
    } else {
        co_await engine::next_frame();
    }
    initialized = true;
    if (on_complete) on_complete();
}
}  // namespace

void MobileAds::initialize(engine::Behaviour& host, std::function<void()> on_complete) {
    host.start_routine(
        initialize_routine(stand_in_.init_delay, std::move(on_complete), initialized_));
}

void MobileAds::reset() {
    initialized_ = false;
    config_ = {};
    stand_in_ = {};
}

AdSize AdSize::anchored_adaptive_full_width_landscape() {
    // The SDK's adaptive landscape banner is about a tenth as high as the screen is wide, within
    // its usual bounds.
    const int width = static_cast<int>(MobileAds::stand_in().screen_width);
    // Integer division, then limits: a width of 800 gives 80, 200 gives 20 and is raised to 32,
    // 1280 gives 128 and is cut to 90.
    int height = width / 10;
    if (height < 32) height = 32;
    if (height > 90) height = 90;
    return {width, height};
}

// ---- FullScreenAd

FullScreenAd::FullScreenAd(Kind kind, std::string unit, engine::Behaviour& host)
    : kind_(kind), unit_(std::move(unit)), host_(host) {}

// The load routine works on this object and must be stopped before it goes. The owner pointer is
// cleared so that a further update of the panel cannot reach a destroyed advert. No closed event
// is raised here.
FullScreenAd::~FullScreenAd() {
    if (loading_)
        if (auto* h = host_.get()) h->stop_routine(loading_);
    if (auto* v = view_.get()) v->owner = nullptr;
    if (auto* p = panel_.get()) p->engine().destroy(*p);
}

void FullScreenAd::load(const AdRequest& request) {
    // Counts and remembers every request, including those that start no load.
    ++load_requests_;
    last_request_ = request;
    if (showing_) {
        load_after_close_ = true;
        return;
    }
    // One loaded advert is kept at a time; a further request neither replaces it nor restarts a
    // running load.
    if (loaded_ || loading_) return;
    start_load();
}

void FullScreenAd::start_load() {
    engine::Behaviour* h = host_.get();
    if (!h) return;
    loading_ = h->start_routine(load_routine(MobileAds::stand_in().load_delay));
}

Routine FullScreenAd::load_routine(float delay) {
    co_await engine::wait_seconds_realtime(delay);
    // Cleared before the events are raised, so a handler may call load() again, for instance after
    // a failure, without being taken for a load still under way.
    loading_ = {};
    if (MobileAds::stand_in().fill) {
        loaded_ = true;
        on_ad_loaded.raise();
    } else {
        on_ad_failed_to_load.raise();
    }
}

void FullScreenAd::show() {
    if (!loaded_ || showing_ || !Engine::has_current()) return;
    // A load pays for one showing: the next show() does nothing until another load has completed.
    loaded_ = false;
    showing_ = true;
    ++shows_;
    Engine& e = Engine::current();
    // The app is paused under the SDK's screen.
    e.clock().set_time_scale(0);

    const StandIn& s = MobileAds::stand_in();
    GameObject& root = e.create_object("AdvertPanel");
    root.rect().anchor_min = {0, 0};
    root.rect().anchor_max = {1, 1};
    root.rect().size_delta = {0, 0};
    root.add<engine::Image>().color = engine::Color{24, 24, 32, 255};
    // Anchors are fractions of the panel and the size delta is zero, so a label fills its anchored
    // area. On a canvas 800 wide it runs from 80 to 720.
    const auto label = [&](const char* name, const std::string& text, float y_min, float y_max) {
        GameObject& o = root.add_child(name);
        o.rect().anchor_min = {0.1f, y_min};
        o.rect().anchor_max = {0.9f, y_max};
        o.rect().size_delta = {0, 0};
        auto& l = o.add<engine::Label>();
        l.text = text;
        l.color = engine::Color::white();
    };
    label("Titolo", s.title, 0.70f, 0.85f);
    label("Testo", s.body, 0.35f, 0.65f);
    label("Chiudi", s.close_hint, 0.10f, 0.22f);
    auto& view = root.add<AdvertPanelView>();
    view.owner = this;
    panel_ = root;
    view_ = view;
    log::log_info("advert shown: {}", unit_);
    // Raised last, when the panel exists and the advert already counts as showing.
    on_ad_opening.raise();
}

void FullScreenAd::close() {
    if (!showing_) return;
    // State and panel are cleared before on_ad_closed is raised, so a handler sees an advert that
    // is no longer up and may request the next load.
    showing_ = false;
    if (auto* v = view_.get()) v->owner = nullptr;
    if (auto* p = panel_.get()) p->engine().destroy(*p);
    panel_.reset();
    view_.reset();
    on_ad_closed.raise();
    if (load_after_close_) {
        load_after_close_ = false;
        // A handler of on_ad_closed may already have started a load; the test avoids a second
        // routine for the same advert.
        if (!loaded_ && !loading_) start_load();
    }
}

void FullScreenAd::panel_tick(float shown_for) {
    on_shown_for(shown_for);
}

void RewardedAd::on_shown_for(float seconds) {
    // Ticks arrive on each frame, so the flag keeps the reward from being raised again on the
    // frames that follow. With the default times a tap after 2 seconds closes the advert
    // unrewarded, while one after 4.5 seconds comes after the reward.
    if (!rewarded_ && seconds >= MobileAds::stand_in().reward_after) {
        rewarded_ = true;
        on_user_earned_reward.raise();
    }
}

// ---- AdvertPanelView

void AdvertPanelView::awake() {
    // Unscaled time, because the game's time scale is 0 under the advert and scaled time would
    // stand still.
    opened_at_ = engine().clock().unscaled_time();
    touch_at_open_ = engine().input().raw_touch_count() > 0;
    // The advert covers the game: its taps must not reach what waits behind it.
    engine().input().capture_pointer();
    // Remembered so that on_destroy() gives back the pointer only if it was captured here.
    captured_ = true;
}

void AdvertPanelView::on_destroy() {
    if (captured_) engine().input().release_pointer();
    captured_ = false;
}

void AdvertPanelView::update() {
    if (!owner) return;
    const auto& in = engine().input();
    const float shown_for = static_cast<float>(engine().clock().unscaled_time() - opened_at_);
    // Comes before the closing test: if a slow frame jumps from 3.9 to 5.2 seconds, the reward at
    // 4 is still granted before the close at 5. The handlers it calls may end the advert, hence
    // the second owner test.
    owner->panel_tick(shown_for);
    if (!owner) return;
    // A touch that was already down when the advert opened does not close it.
    const bool new_touch = in.raw_touch_count() > 0 && !touch_at_open_;
    // Updated after the comparison, so it holds the previous frame's state. A finger down since
    // the opening gives no new touch; once lifted it sets this to false, and the next touch closes
    // the advert.
    touch_at_open_ = in.raw_touch_count() > 0;
    if (in.raw_pointer_down() || new_touch || shown_for >= MobileAds::stand_in().auto_close)
        owner->close();
}

// ---- BannerView

BannerView::BannerView(std::string unit, AdSize size, AdPosition position, engine::Behaviour& host)
    : unit_(std::move(unit)), size_(size), position_(position), host_(host) {}

BannerView::~BannerView() {
    if (loading_)
        if (auto* h = host_.get()) h->stop_routine(loading_);
    if (auto* o = object_.get()) o->engine().destroy(*o);
}

void BannerView::load(const AdRequest& request) {
    last_request_ = request;
    engine::Behaviour* h = host_.get();
    // Without a host, or while a load is under way, the request is remembered but starts nothing.
    if (!h || loading_) return;
    loading_ = h->start_routine(load_routine(MobileAds::stand_in().load_delay));
}

Routine BannerView::load_routine(float delay) {
    co_await engine::wait_seconds_realtime(delay);
    loading_ = {};
    // A banner that already exists is kept, so repeated loads do not stack several on the screen.
    if (!MobileAds::stand_in().fill || object_) co_return;
    GameObject& o = Engine::current().create_object("AdvertBanner");
    // The same value serves as anchor and pivot, so the strip grows inward from its edge: at the
    // top, a height of 80 covers the uppermost 80 units.
    const float y = position_ == AdPosition::Top ? 1.f : 0.f;
    o.rect().anchor_min = {0, y};
    o.rect().anchor_max = {1, y};
    o.rect().pivot = {0.5f, y};
    o.rect().size_delta = {0, static_cast<float>(size_.height)};
    o.add<engine::Label>().text = MobileAds::stand_in().banner_text;
    // hide() may have been called while the load was running; the new banner then starts inactive
    // until show().
    if (hidden_) o.set_active(false);
    object_ = o;
}

void BannerView::hide() {
    hidden_ = true;
    if (auto* o = object_.get()) o->set_active(false);
}

void BannerView::show() {
    hidden_ = false;
    if (auto* o = object_.get()) o->set_active(true);
}

// False as well before the first load has completed, since there is no object yet.
bool BannerView::visible() const {
    const GameObject* o = object_.get();
    return o && o->active_self();
}

}  // namespace pig::services::sdk
