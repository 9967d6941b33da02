// Every request of the catalogue as the data message it queues: command and parameter bytes.
#include <gtest/gtest.h>

#include <set>

#include "log/log.hpp"
#include "mocks.hpp"

namespace pig::protocol {
namespace {

using net::to_hex;

// Calls each request on a protocol object that never connects and reads back what it queued from
// the resend list. The helper sent decodes the queued payloads into number, command and
// parameters, which are compared with a table of expected bytes. Another test holds the table's
// commands against the catalogue, so a request added there needs a row here. The rest covers
// sign-in sequences, missing options and log lines.
struct Sent {
    std::uint32_t number;
    std::string cmd;
    std::vector<std::string> params;  // hex of each wire parameter
};

// Reading does not empty the resend list, so a second call returns the earlier messages again,
// followed by the new ones.
std::vector<Sent> sent(const Comunicazione& c) {
    std::vector<Sent> out;
    for (const auto& e : c.resend_list()) {
        auto p = net::parse_client_payload(e.dato.dato);
        Sent s{p.message.number, to_hex(p.message.command), {}};
        // Slot 0 is not a wire parameter. Skipping it gives an empty list for a request without
        // parameters.
        for (std::size_t k = 1; k < p.message.params.size(); ++k)
            s.params.push_back(to_hex(p.message.params[k]));
        out.push_back(s);
    }
    return out;
}

// The command is written in hex, unlike the decimal codes elsewhere: "01 16" is command 1,22.
struct RequestCase {
    const char* name;
    std::function<void(Comunicazione&)> call;
    const char* cmd;
    std::vector<std::string> params;
};

// Text takes two bytes per character, low byte first, with no length or terminator.
const std::string kAnna = "41 00 6E 00 6E 00 61 00";

// Numbers are little-endian: 258 is 0x0102 and starts with 02 01. The rows invita and
// abbandona_invita share command 01 20 and differ only in the text. An empty text still takes its
// place as an empty parameter, so those after it keep their positions.
std::vector<RequestCase> request_cases() {
    return {
        {"logout", [](auto& c) { c.logout(); }, "01 05", {}},
        {"vuoi_giocare_con",
         [](auto& c) { c.vuoi_giocare_con(7, "0"); },
         "01 16",
         {"07 00 00 00 00 00 00 00", "30 00"}},
        {"add_channel_id",
         [](auto& c) { c.add_channel_id(258, "Anna"); },
         "01 18",
         {"02 01 00 00 00 00 00 00", kAnna}},
        {"cambia_stato",
         [](auto& c) { c.cambia_stato(1, 3); },
         "01 19",
         {"01 00 00 00 00 00 00 00", "03"}},
        {"eliminaNickAuto", [](auto& c) { c.eliminaNickAuto(); }, "01 1C", {}},
        {"entra_in_scatto", [](auto& c) { c.entra_in_scatto(); }, "01 1D", {}},
        {"esce_da_scatto", [](auto& c) { c.esce_da_scatto(); }, "01 1E", {}},
        {"gioco_numero", [](auto& c) { c.gioco_numero(15); }, "01 1F", {"0F 00 00 00 00 00 00 00"}},
        {"invita",
         [](auto& c) { c.invita("CREATE:ab"); },
         "01 20",
         {"43 00 52 00 45 00 41 00 54 00 45 00 3A 00 61 00 62 00"}},
        {"abbandona_invita",
         [](auto& c) { c.abbandona_invita(); },
         "01 20",
         {"43 00 41 00 4E 00 43 00 45 00 4C 00 4C 00"}},
        {"lingua", [](auto& c) { c.lingua("IT"); }, "01 21", {"49 00 54 00"}},
        {"linking_by_link",
         [](auto& c) { c.linking_by_link(1, 0xFFFFFFFFFFFFFFFFull); },
         "01 22",
         {"01 00 00 00 00 00 00 00", "FF FF FF FF FF FF FF FF"}},
        {"linking_by_name", [](auto& c) { c.linking_by_name("Anna"); }, "01 23", {kAnna}},
        {"login_ext", [](auto& c) { c.login_ext("Anna"); }, "01 24", {kAnna}},
        {"login_id_pin",
         [](auto& c) { c.login_id_pin(42, 123456); },
         "01 25",
         {"2A 00 00 00 00 00 00 00", "40 E2 01 00"}},
        {"login_guest", [](auto& c) { c.login_guest("Anna"); }, "01 26", {kAnna}},
        {"signUp", [](auto& c) { c.signUp("Anna"); }, "01 27", {kAnna}},
        {"giocare_con",
         [](auto& c) { c.giocare_con(7, "0", true, "conn"); },
         "01 29",
         {"07 00 00 00 00 00 00 00", "30 00", "01", "63 00 6F 00 6E 00 6E 00"}},
        {"giocare_con refused",
         [](auto& c) { c.giocare_con(7, "", false, ""); },
         "01 29",
         {"07 00 00 00 00 00 00 00", "", "00", ""}},
        {"remove_channel_id",
         [](auto& c) { c.remove_channel_id(9, "Anna"); },
         "01 2A",
         {"09 00 00 00 00 00 00 00", kAnna}},
        {"leave a begun match", [](auto& c) { c.lascia_partita_iniziata(); }, "01 30", {}},
        {"roll", [](auto& c) { c.roll(); }, "02 02", {}},
        {"hold", [](auto& c) { c.hold(); }, "02 01", {}},
    };
}

TEST(Requests, EveryRequestQueuesItsMessage) {
    log::log_quiet();
    for (const auto& c : request_cases()) {
        // A new object for each row makes the list hold one message and the numbering start at 0.
        testing::Wired w;
        c.call(w.comm);
        auto s = sent(w.comm);
        ASSERT_EQ(s.size(), 1u) << c.name;
        EXPECT_EQ(s[0].number, 0u) << c.name;
        EXPECT_EQ(s[0].cmd, c.cmd) << c.name;
        EXPECT_EQ(s[0].params, c.params) << c.name;
    }
}

// The argument serves only to deduce the request types; its value is not used. The set merges
// commands that occur twice.
template <class... R>
std::set<std::string> commands_of(Elenco<R...>) {
    return {to_hex(R::comando)...};
}

TEST(Requests, TheTableAboveCoversEveryRequestOfTheCatalogue) {
    std::set<std::string> covered;
    for (const auto& c : request_cases()) covered.insert(c.cmd);
    // Equality works both ways: it fails for a catalogue command without a row and for a row whose
    // command is not in the catalogue.
    EXPECT_EQ(covered, commands_of(richiesta::Tutte{}));
}

TEST(Requests, LoginComuneQueuesLanguageThenGameNumberConsecutively) {
    testing::Wired w;
    w.comm.login_comune();
    auto s = sent(w.comm);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, "01 21");
    EXPECT_EQ(s[0].params[0], to_hex(net::param_text("ITALIANO")));
    EXPECT_EQ(s[1].cmd, "01 1F");
    EXPECT_EQ(s[1].params[0], "0F 00 00 00 00 00 00 00");
    // Nothing may be queued between the two, so their numbers differ by exactly 1.
    EXPECT_EQ(s[1].number, s[0].number + 1);
}

TEST(Requests, EmptyGuestNameSendsNoLoginButStartGuestStillSignsInCommonly) {
    testing::Wired w;
    w.comm.login_guest("");
    EXPECT_TRUE(sent(w.comm).empty());
    w.comm.StartGuest("");
    auto s = sent(w.comm);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, "01 21");
    EXPECT_EQ(s[1].cmd, "01 1F");
    w.comm.StartGuest("Anna");
    s = sent(w.comm);
    // The list has grown: 2 messages from the first StartGuest and 3 from the second make 5. The
    // numbers run from 0, so the guest login is number 4.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[4].cmd, "01 26");
    EXPECT_EQ(s[4].number, 4u);
}

TEST(Requests, LoginComuneWithoutOptionsFailsAndQueuesNothing) {
    testing::Wired w;
    w.comm.collegamenti.opzioni = nullptr;
    EXPECT_THROW(w.comm.login_comune(), OggettoAssente);
    // The exception comes before the first message is queued, so no half sign-in stays behind.
    EXPECT_TRUE(sent(w.comm).empty());
}

TEST(Requests, RollAndHoldWriteTheirLogLines) {
    std::vector<std::string> lines;
    log::set_log_capture([&](log::LogLevel, std::string_view l) { lines.emplace_back(l); });
    testing::Wired w;
    w.comm.roll();
    w.comm.hold();
    // The capture refers to the local vector, so it has to be removed before the test returns.
    log::set_log_capture({});
    EXPECT_EQ(lines, (std::vector<std::string>{"roll", "hold"}));
}

}  // namespace
}  // namespace pig::protocol
