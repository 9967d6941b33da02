/*
 * Checks that a VariabiliGlobali component, once added to a scene object, can be reached through
 * class-wide handles, and that actions queued through them go to the current scene. build_scene
 * stands in for a scene loader: it makes one object carrying an action list and the component
 * wired to it. The handles are static and outlive an Engine, so both tests call reset before
 * building anything.
 */
#include "screen_actions/variabili_globali.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"

using namespace pig::engine;

namespace {
void build_scene(Engine& e, const std::string& name) {
    GameObject& g = e.create_object(name);
    auto& lista = g.add<ElencoAnimazioni>();
    // The list is added first because the component needs its address.
    g.add<VariabiliGlobali>().elencoGlobale = &lista;
}
}  // namespace

TEST(GlobalState, TheLiveObjectIsReachableClassWide) {
    VariabiliGlobali::reset();
    EXPECT_FALSE(VariabiliGlobaliBase::questoBase);
    EXPECT_THROW(VariabiliGlobaliBase::accoda<Attesa>(), std::logic_error);
    Engine e;
    build_scene(e, "G");
    ASSERT_TRUE(VariabiliGlobali::questo);
    EXPECT_EQ(VariabiliGlobaliBase::questoBase.get(), VariabiliGlobali::questo.get());
    EXPECT_TRUE(VariabiliGlobali::questo->interrompi->azioniDaInterrompere.empty());
    EXPECT_TRUE(VariabiliGlobali::questo->interrompi->azioniDaInterrompereGlobali.empty());
    EXPECT_EQ(VariabiliGlobaliBase::loggato, loggato_con::none);
    auto& a = VariabiliGlobaliBase::accoda<Attesa>(0.5f);
    EXPECT_EQ(&a.game_object(), &VariabiliGlobaliBase::questoBase->game_object());
}

// load_scene only requests the switch, and the following step carries it out. The action queued
// before it belongs to the first scene, so ran reaching 1 after one more step shows the new list
// starts without it.
TEST(GlobalState, AfterASceneSwitchTheNewSceneListIsUsed) {
    VariabiliGlobali::reset();
    Engine e;
    e.register_scene(2, "first", [](Engine& en) { build_scene(en, "first"); });
    e.register_scene(3, "second", [](Engine& en) { build_scene(en, "second"); });
    e.load_scene_now(2);
    Handle<VariabiliGlobaliBase> old = VariabiliGlobaliBase::questoBase;
    int ran = 0;
    VariabiliGlobaliBase::accoda<AttesaTap>();
    e.load_scene(3);
    e.step(1.0f / 60);
    EXPECT_FALSE(old);
    ASSERT_TRUE(VariabiliGlobaliBase::questoBase);
    EXPECT_EQ(VariabiliGlobaliBase::questoBase->game_object().name(), "second");
    VariabiliGlobaliBase::accoda<AzionePersonalizzata>().Set([&] { ++ran; });
    e.step(1.0f / 60);
    EXPECT_EQ(ran, 1);
}
