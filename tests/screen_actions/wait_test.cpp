// A wait leaves out the frames that only count down: it must still end in the frame, and at the
// point of the frame, that counting down every frame gives, and read the same count meanwhile,
// whatever the frame times, the time scale and its object do.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fixture.hpp"

using namespace pig::engine;
using testing_fixture::SceneFixture;

namespace {

// A wait's countdown taken every frame, as a plain behaviour: what a wait must match.
class EveryFrame : public Behaviour {
  public:
    float secondi = 0;
    std::uint64_t ended = 0;  // the frame it ran out in

  protected:
    void update() override {
        secondi -= engine().clock().delta_time();
        if (secondi < 0) {
            ended = engine().clock().frame_count();
            set_enabled(false);
        }
    }
};

struct WaitCase {
    const char* name;
    float secondi;
    std::vector<float> frame_times;  // taken in turn
    std::uint64_t max_frames;
    // Before frame `f`: what happens to the clock, the wait's object or the wait.
    std::function<void(Engine&, GameObject& board, std::uint64_t f, Attesa*, EveryFrame&)> before;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr float k60 = 1.0f / 60;  // not exact in binary: the roundings must match too

const WaitCase kCases[] = {
    {"steady_frames", 0.5f, {k60}, 100, nullptr},
    {"uneven_frames", 0.75f, {k60, 1.0f / 30, 1.0f / 144, 0.021f}, 200, nullptr},
    {"time_scale_changes",
     0.6f,
     {k60},
     200,
     [](Engine& e, GameObject&, std::uint64_t f, Attesa*, EveryFrame&) {
         if (f == 10) e.clock().set_time_scale(0.5f);
         if (f == 30) e.clock().set_time_scale(1.7f);
     }},
    {"time_stopped_for_a_while",
     0.3f,
     {k60},
     200,
     [](Engine& e, GameObject&, std::uint64_t f, Attesa*, EveryFrame&) {
         if (f == 5) e.clock().set_time_scale(0);
         if (f == 60) e.clock().set_time_scale(1);
     }},
    {"object_hidden_for_a_while",
     0.4f,
     {k60},
     200,
     [](Engine&, GameObject& board, std::uint64_t f, Attesa*, EveryFrame&) {
         if (f == 5) board.set_active(false);
         if (f == 40) board.set_active(true);
     }},
    {"rewritten_on_the_way",
     0.5f,
     {k60},
     200,
     [](Engine&, GameObject&, std::uint64_t f, Attesa* a, EveryFrame& ref) {
         if (f != 12 || a == nullptr) return;
         a->secondi = 0.2f;
         ref.secondi = 0.2f;
     }},
    // Longer than a wait works out ahead in one go.
    {"long", 90.0f, {k60}, 5500, nullptr},
    // So large that a frame takes nothing off: it never ends.
    {"too_large_to_count_down", 1e9f, {k60}, 300, nullptr},
};

class WaitMatchesEveryFrame : public SceneFixture,
                              public ::testing::WithParamInterface<std::tuple<WaitCase, bool>> {};

TEST_P(WaitMatchesEveryFrame, EndsInTheSameFrameAndReadsTheSameCount) {
    const auto& [c, read_every_frame] = GetParam();
    GameObject& board = root->add_child("board");
    auto& wait = lista->crea_animazione<Attesa>(board);
    wait.secondi = c.secondi;
    const Handle<Attesa> a(wait);
    auto& ref = board.add<EveryFrame>();
    ref.secondi = c.secondi;
    for (std::uint64_t f = 1; f <= c.max_frames && ref.ended == 0; ++f) {
        if (c.before) c.before(engine, board, f, a.get(), ref);
        engine.step(c.frame_times[(f - 1) % c.frame_times.size()]);
        const bool running = ref.ended == 0;
        ASSERT_EQ(static_cast<bool>(a), running) << "frame " << f;
        if (running && read_every_frame) {
            ASSERT_EQ(static_cast<float>(a->secondi), ref.secondi) << "frame " << f;
        }
    }
    if (a) {
        EXPECT_EQ(static_cast<float>(a->secondi), ref.secondi)
            << "after " << c.max_frames << " frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitMatchesEveryFrame,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_read_every_frame" : "");
                         });

// Notes, every frame, whether the list still runs its wait.
class Watcher : public Behaviour {
  public:
    Watcher(const ElencoAnimazioni& l, std::vector<std::uint64_t>& seen) : l_(l), seen_(seen) {}

  protected:
    void update() override {
        if (!l_.azioni_in_movimento.empty()) seen_.push_back(engine().clock().frame_count());
    }

  private:
    const ElencoAnimazioni& l_;
    std::vector<std::uint64_t>& seen_;
};

using Waits = SceneFixture;

TEST_F(Waits, AWaitEndsAtItsTurnInTheFrame) {
    std::vector<std::uint64_t> before, after;
    root->add<Watcher>(*lista, before);
    lista->crea_animazione<Attesa>(*root).secondi = 0.5f;  // past after 33 frames of 1/64 s
    root->add<Watcher>(*lista, after);
    frames(40);
    // Called before it in frame 33, the first sees it still running; the second no longer.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), 33u);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), 32u);
}

}  // namespace
