// UTF-16LE conversion: plain, accented and astral texts, broken surrogates, odd lengths.
#include "net/text.hpp"

#include <gtest/gtest.h>

namespace pig::net {
namespace {

struct TextCase {
    const char* name;
    std::string utf8;
    const char* utf16le;
};

TEST(ConvertitoreStringa, RoundTripsTexts) {
    // The pair for U+1F600: less 0x10000 it is 0xF600, whose upper bits 0x3D give D83D and whose
    // low ten bits 0x200 give DE00, each written low byte first.
    const TextCase cases[] = {
        {"empty", "", ""},
        {"ascii", "ab", "61 00 62 00"},
        {"accent", "è", "E8 00"},
        {"bmp", "€", "AC 20"},
        {"surrogate pair", "😀", "3D D8 00 DE"},
        {"mixed", "a😀b", "61 00 3D D8 00 DE 62 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(ConvertitoreStringa::FromString(c.utf8)), c.utf16le) << c.name;
        EXPECT_EQ(ConvertitoreStringa::ToString(from_hex(c.utf16le)), c.utf8) << c.name;
    }
}

// Each unit that cannot be decoded gives one U+FFFD, and decoding goes on at the next unit: in 3D
// D8 61 00 the letter after the lone surrogate is kept.
TEST(ConvertitoreStringa, BrokenUnitsBecomeTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        const char* utf16le;
        std::string utf8;
    } cases[] = {
        {"lone high surrogate", "3D D8", fffd},
        {"lone low surrogate", "00 DE", fffd},
        {"high then letter", "3D D8 61 00", fffd + "a"},
        {"two highs", "3D D8 3D D8 00 DE", fffd + "😀"},
        {"odd length", "61 00 62", "a" + fffd},
        {"one byte", "62", fffd},
        {"high surrogate then a lone byte", "61 00 3D D8 86", "a" + fffd + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertitoreStringa::ToString(from_hex(c.utf16le)), c.utf8) << c.name;
    }
}

TEST(ConvertitoreStringa, InvalidUtf8BecomesTheReplacementCharacter) {
    // The literal is split because a hex escape takes in every hex digit after it, and b is one.
    EXPECT_EQ(to_hex(ConvertitoreStringa::FromString("a\xFF"
                                                     "b")),
              "61 00 FD FF 62 00");
}

}  // namespace
}  // namespace pig::net
