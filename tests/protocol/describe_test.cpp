// Server messages described as the dispatch tables see them (pig-cli's output lines), and the
// schemas' values as text and back.
#include <gtest/gtest.h>

#include "protocol/catalogue.hpp"

namespace pig::protocol {
namespace {

using net::from_hex;

// Checks the text side of the protocol in both directions: descrivi_messaggio turns a command and
// its wire parameters into one line, and analizza_valore turns text into a typed value. The
// described parameters mostly come from the scrivi functions, and the middle test pins the bytes
// that two of these pack.
TEST(Describe, MessagesAsToolsPrintThem) {
    struct Case {
        Bytes cmd;
        Parametri params;
        const char* line;
    } cases[] = {
        {{1, 2}, gruppo1::numeroConnessioniAttive::scrivi(5), "1,2 numeroConnessioniAttive 5"},
        {{2, 6}, gruppo2::valore_dado::scrivi(4, 1), "2,6 valore_dado 4 1"},
        {{2, 14}, gruppo2::risultato1::scrivi(Stato_Vittoria::vinto), "2,14 risultato1 1"},
        {{1, 47}, gruppo1::msg::scrivi("ciao \"tutti\""), "1,47 msg \"ciao \\\"tutti\\\"\""},
        {{1, 10},
         gruppo1::ListaAmico::scrivi(7, "Bea", true, 3, false),
         "1,10 ListaAmico 7 Bea true 3 false"},
        {{1, 21}, {}, "1,21 sign_up_required"},
        {{2, 11},
         gruppo2::punti_giocatore_finale::scrivi(0, 100, true, 2, "Anna"),
         "2,11 punti_giocatore_finale 0 100 true 2 Anna"},
        {{1, 99}, {Bytes{1, 2}}, "1,99 (ignored) [01 02]"},
        {{1, 16, 3}, {}, "1,16,3 (ignored)"},
        {{2, 6}, {Bytes{4}}, "2,6 valore_dado (stops: parameter 1 has 1 bytes, needs 2)"},
    };
    for (auto& c : cases) {
        // The cases list wire parameters from 1, so an empty slot 0 goes in front. Without it {4}
        // would sit in slot 0 and not be reported as parameter 1.
        c.params.insert(c.params.begin(), Bytes{});
        EXPECT_EQ(descrivi_messaggio(c.cmd, c.params), c.line);
    }
}

TEST(Schemas, GroupTwoPacksParameterOneInTheListedOrder) {
    auto p = gruppo2::punti_giocatore_finale::scrivi(0, 100, true, 2, "A");
    ASSERT_EQ(p.size(), 2u);
    // The four fixed-size values share one parameter: 0, 100 (0x64), true and 2. The name is a
    // parameter of its own.
    EXPECT_EQ(net::to_hex(p[0]), "00 64 01 02");
    EXPECT_EQ(net::to_hex(p[1]), "41 00");
    auto r = gruppo2::rimosso::scrivi(Pig::motivo_rimozione::rimosso_per_Abbandono, 3, "B");
    EXPECT_EQ(net::to_hex(r[0]), "01 03");
}

TEST(Schemas, ValuesParseBackFromText) {
    // This is 2^64 - 1, the largest value the type holds.
    EXPECT_EQ(analizza_valore<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(analizza_valore<std::int32_t>("-5"), -5);
    EXPECT_TRUE(analizza_valore<bool>("true"));
    EXPECT_FALSE(analizza_valore<bool>("0"));
    EXPECT_EQ(analizza_valore<std::uint8_t>("255"), 255);
    // Each text breaks another rule: above 255, negative, empty, trailing letter, hex prefix. A
    // parser that stopped at the first non-digit would wrongly take "12x" as 12.
    for (const char* bad : {"256", "-1", "", "12x", "0x10"})
        EXPECT_THROW(analizza_valore<std::uint8_t>(bad), std::invalid_argument) << bad;
    EXPECT_THROW(analizza_valore<bool>("yes"), std::invalid_argument);
    // The limit of the signed type is 2147483647, so the value must be refused, not wrapped.
    EXPECT_THROW(analizza_valore<std::int32_t>("3000000000"), std::invalid_argument);
}

}  // namespace
}  // namespace pig::protocol
