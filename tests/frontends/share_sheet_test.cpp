// The terminal's share sheet: base64, the OSC 52 escape by terminal type, what it writes.
#include "frontends/share_sheet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pig::frontends::base64;
using pig::frontends::osc52;

namespace {

// Lengths that leave one byte over (1 and 4) end in two pad signs, those that leave two (2 and 5)
// in one, and multiples of three in none. The last two rows hold bytes above 0x7F, which come out
// wrong if a signed char is shifted without first going through an unsigned type.
TEST(Base64, KnownVectors) {
    struct Caso {
        std::string in, out;
    };
    for (const Caso& c :
         {Caso{"", ""}, Caso{"f", "Zg=="}, Caso{"fo", "Zm8="}, Caso{"foo", "Zm9v"},
          Caso{"foob", "Zm9vYg=="}, Caso{"fooba", "Zm9vYmE="}, Caso{"foobar", "Zm9vYmFy"},
          Caso{"\xff\xfe\x80", "//6A"}, Caso{"\xc3\xa0 ?id=42", "w6AgP2lkPTQy"}})
        EXPECT_EQ(base64(c.in), c.out) << c.in;
}

TEST(Osc52, ByTerminalType) {
    const std::string link = "Play! https://pig.example.org/amico?id_friend=42&link_Auth=7";
    const std::string escape = "\x1b]52;c;" + base64(link) + "\x07";
    struct Caso {
        const char* term;
        bool sent;
    };
    // A refused terminal type gets an empty string, and so does an empty type.
    for (Caso c :
         {Caso{"xterm-256color", true}, Caso{"tmux-256color", true}, Caso{"screen", true},
          Caso{"alacritty", true}, Caso{"linux", false}, Caso{"dumb", false}, Caso{"", false}})
        EXPECT_EQ(osc52(link, c.term), c.sent ? escape : "") << c.term;
}

TEST(Osc52, TooLongForTerminalsIsNotSent) {
    // Base64 turns 3 bytes into 4, so 56000 bytes become 74668 characters and 57000 become 76000.
    // The limit on the sequence lies between the two.
    EXPECT_FALSE(osc52(std::string(56000, 'a'), "xterm").empty());
    EXPECT_TRUE(osc52(std::string(57000, 'a'), "xterm").empty());
}

TEST(TerminalShareSheet, WritesTheEscapeOnlyWhereTheTerminalTakesIt) {
    for (const char* term : {"xterm", "linux"}) {
        SCOPED_TRACE(term);
        std::vector<std::string> written;
        pig::frontends::TerminalShareSheet sheet(
            [&](const std::string& b) { written.push_back(b); }, std::string(term));
        EXPECT_TRUE(sheet.supported()) << "the sharing screen shows the text in any case";
        sheet.share("a b", "a b");
        if (std::string(term) == "xterm") {
            EXPECT_EQ(written, (std::vector<std::string>{"\x1b]52;c;" + base64("a b") + "\x07"}));
        } else {
            // Refusal means the writer is not called at all, rather than called with an empty
            // string.
            EXPECT_TRUE(written.empty());
        }
    }
}

}  // namespace
