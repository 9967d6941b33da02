/*
 * Checks how an engine changes scenes. A scene is registered as a number, a name and a function
 * that builds its objects. load_scene_now builds it at once; load_scene leaves the switch to the
 * end of the frame, when the old objects are destroyed and the new ones built.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "recorder.hpp"

using namespace pig::engine;
using namespace pig::engine::testing;

namespace {
// Registers scenes 1 to 3. The builders keep a reference to calls, so the list has to live as long
// as they may run.
void register_two(Engine& e, Calls& calls) {
    for (int i : {1, 2, 3})
        e.register_scene(i, "scene" + std::to_string(i), [&calls, i](Engine& en) {
            calls.push_back("build" + std::to_string(i));
            en.create_object("root" + std::to_string(i))
                .add<Recorder>(calls, "s" + std::to_string(i));
        });
}
}  // namespace

TEST(SceneTest, SwitchHappensAtTheEndOfTheFrameAndTheLastRequestWins) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    register_two(e, calls);
    e.load_scene_now(1);
    Handle<GameObject> old(e.find("root1"));
    struct Asker : Behaviour {
        void update() override {
            engine().load_scene(2);
            engine().load_scene(3);
        }
    };
    old->add<Asker>();
    calls.clear();
    // Scene 2 was asked for first and is not built at all. The old objects are gone before build3,
    // and s3 has its start still to come.
    e.step(kFrame);
    EXPECT_EQ(e.scene_index(), 3);
    EXPECT_EQ(e.scene_name(), "scene3");
    EXPECT_FALSE(old);
    const Calls expected{"s1:start", "s1:update", "s1:disable", "s1:destroy",
                         "build3",   "s3:awake",  "s3:enable"};
    EXPECT_EQ(calls, expected);
}

TEST(SceneTest, PersistentObjectsSurviveASwitch) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    register_two(e, calls);
    e.load_scene_now(1);
    GameObject& keep = e.create_object("keep");
    // Marking a child keeps the whole tree: the root above it survives too.
    e.dont_destroy_on_load(keep.add_child("inner"));
    Handle<GameObject> hk(keep);
    e.load_scene(2);
    e.step(kFrame);
    EXPECT_TRUE(hk);
    EXPECT_EQ(e.find("root1"), nullptr);
    EXPECT_NE(e.find("root2"), nullptr);
}

TEST(SceneTest, AnUnknownSceneIsLoggedAndIgnored) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    register_two(e, calls);
    e.load_scene_now(1);
    e.load_scene(42);
    e.step(kFrame);
    EXPECT_EQ(e.scene_index(), 1);
    EXPECT_NE(e.find("root1"), nullptr);
}
