/*
 * Shows that a Principale component adds one handler to the change-of-texts event, and that this
 * handler is gone once its object is destroyed and the engine has stepped.
 */
#include "texts/principale.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"

using namespace pig::engine;

TEST(Principale, FollowsTheTextsEventWhileItLives) {
    LeggiTesti::reset();
    EXPECT_EQ(LeggiTesti::cambia_testi().size(), 1u) << "the no-op handler is always there";
    Engine e;
    GameObject& g = e.create_object("G");
    g.add<Principale>();
    EXPECT_EQ(LeggiTesti::cambia_testi().size(), 2u);
    LeggiTesti::cambia_lingua();  // raising with the no-op and Principale's handler is harmless
    e.destroy(g);
    e.step(1.0f / 60);
    EXPECT_EQ(LeggiTesti::cambia_testi().size(), 1u);
}
