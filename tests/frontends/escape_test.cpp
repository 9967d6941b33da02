// What follows an Escape: paste markers and focus reports are told apart from keys, also while
// only the first characters of one have come.
#include <gtest/gtest.h>

#include "frontends/keys.hpp"

namespace {

using pig::frontends::EscapeSequence;
using pig::frontends::match_escape_sequence;

struct EscapeCase {
    const char32_t* after_escape;
    EscapeSequence expected;
};

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, IsRecognisedOrGivenBack) {
    EXPECT_EQ(match_escape_sequence(GetParam().after_escape), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Escape,
    ::testing::Values(
        EscapeCase{U"[I", EscapeSequence::focus_in}, EscapeCase{U"[O", EscapeSequence::focus_out},
        EscapeCase{U"[200~", EscapeSequence::paste_start},
        EscapeCase{U"[201~", EscapeSequence::paste_end}, EscapeCase{U"[", EscapeSequence::partial},
        EscapeCase{U"[20", EscapeSequence::partial}, EscapeCase{U"[202~", EscapeSequence::none},
        EscapeCase{U"[A", EscapeSequence::none},  // an arrow key's sequence
        EscapeCase{U"I", EscapeSequence::none}, EscapeCase{U"x", EscapeSequence::none},
        EscapeCase{U"[II", EscapeSequence::none}, EscapeCase{U"", EscapeSequence::none}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
