// The server end to end on loopback: the client's connection layer (ClientPeer) and scripted
// wire-level peers (RawPeer) meet, play, drop and resume, make friends and sign in again.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "harness.hpp"
#include "server/jwt.hpp"

namespace pig::server::test {
namespace {

using net::param_bool;
using net::param_byte;
using net::param_i32;
using net::param_text;
using net::param_u64;

// Forced dice for every match the hub starts.
class Dice {
  public:
    // The hook and the first draw function keep a pointer to this object, so it must exist for as
    // long as a match may draw. Install it before the players meet, since the hook acts on a match
    // when the hub starts it.
    void install(Hub& hub, std::uint8_t first_seat) {
        hub.set_match_hook([this, first_seat](Match& m) {
            m.engine().set_draw_override(
                {[this] { return next(); }, [first_seat](std::uint8_t) { return first_seat; }});
        });
    }
    // Appends the whole sequence `times` times, in order. {6, 1} followed by {6} sixteen times is
    // drawn as 6, 1 and then sixteen 6s, whichever seat rolls. The lock allows a push while a
    // match is drawing.
    void push(std::initializer_list<std::uint8_t> values, int times = 1) {
        std::lock_guard l(mutex_);
        for (int i = 0; i < times; ++i) queue_.insert(queue_.end(), values);
    }
    std::uint8_t fallback = 2;

  private:
    // Takes the oldest scripted value. An empty queue is no error: the roll gets `fallback`, so a
    // test that pushes nothing plays with 2s throughout.
    std::uint8_t next() {
        std::lock_guard l(mutex_);
        if (queue_.empty()) return fallback;
        const auto v = queue_.front();
        queue_.pop_front();
        return v;
    }
    std::mutex mutex_;
    std::deque<std::uint8_t> queue_;
};

// Keeps the match messages in the order they arrived, which lets two players' views be compared
// item by item.
std::vector<Msg> group2(const std::vector<Msg>& ms) {
    std::vector<Msg> out;
    for (const auto& m : ms) {
        if (m.group == 2) out.push_back(m);
    }
    return out;
}

// The events both seats see alike: everything but the own seat (2,12) and the outcome (2,14).
std::vector<std::string> shared_events(const std::vector<Msg>& ms) {
    std::vector<std::string> out;
    for (const auto& m : group2(ms)) {
        if (!m.is(2, 12) && !m.is(2, 14)) out.push_back(describe(m));
    }
    return out;
}

// In a (2,6) message the second byte of the first parameter is the seat that rolled, hence
// `byte(1, 1)`.
std::size_t count_dice_for(const std::vector<Msg>& ms, std::uint8_t seat) {
    std::size_t n = 0;
    for (const auto& m : ms) n += m.is(2, 6) && m.byte(1, 1) == seat ? 1 : 0;
    return n;
}

// The ASSERT leaves only this helper when it fails; the calling test carries on, with the failure
// recorded.
void guest_client_signs_in(ClientPeer& c) {
    ASSERT_TRUE(c.pump_until_call("login_ok(1)")) << describe(c.received);
}

// Plays a scripted match between the real client layer and a raw peer, then checks it three ways:
// the messages Anna got, their match with Bruno's, and the calls her screen received.
TEST(EndToEnd, TwoGuestsMeetInAScattoRoomAndPlayAWholeMatch) {
    ServerUnderTest srv;
    Dice dice;
    dice.install(srv.hub(), 0);
    // Bruno (seat 0) rolls a 6 and holds; Anna rolls a 1; Bruno rolls sixteen 6s and holds: 102.
    dice.push({6, 1});
    dice.push({6}, 16);

    ClientPeer anna(srv.port(), "Anna");
    guest_client_signs_in(anna);
    EXPECT_EQ(anna.last(1, 16)->text(1), "Anna");
    RawPeer bruno(srv.port());
    bruno.open_session();
    bruno.sign_in_guest("Bruno");

    bruno.send(1, 29);  // waits in the room
    // The wait also fixes the seats: Bruno is known to be in the room before Anna enters, so he
    // gets seat 0, which the dice script relies on.
    ASSERT_TRUE(anna.pump_until([&] {
        const auto* c = anna.last(1, 3);
        return c && c->i32(1) == 1;
    })) << "the room count reaches the others";
    anna.entra_in_scatto();  // second player: the match starts
    anna.flush();
    ASSERT_TRUE(anna.pump_until_message(2, 4));
    bruno.expect(2, 4);

    // Collection starts at (1,43) and stops after five messages, so whatever came before the match
    // or follows its opening doesn't matter. The (2,4) awaited above isn't among the five, so it
    // must come after them.
    const std::vector<std::string> opening = {"1,43", "2,15", "2,13", "2,13", "2,12"};
    std::vector<std::string> anna_opening;
    bool started = false;
    for (const auto& m : anna.received) {
        if (m.is(1, 43)) started = true;
        if (started && anna_opening.size() < opening.size()) {
            anna_opening.push_back(std::to_string(m.group) + "," + std::to_string(m.code));
        }
    }
    EXPECT_EQ(anna_opening, opening);
    EXPECT_EQ(anna.last(2, 12)->byte(1), 1) << "Anna entered second: seat 1";

    anna.roll();  // not her turn: ignored
    anna.flush();
    bruno.send(2, 2);
    bruno.expect(2, 6);
    bruno.send(2, 1);
    bruno.expect(2, 9);
    // Anna rolls again only after seeing Bruno's die and his total, so that this roll follows his
    // hold and isn't ignored like the one before.
    ASSERT_TRUE(anna.pump_until(
        [&] { return count_dice_for(anna.received, 0) == 1 && anna.last(2, 9) != nullptr; }));
    anna.roll();  // her roll: a 1
    anna.flush();
    // Bruno's next rolls count only once Anna's 1 has ended her turn, so he waits for the message
    // that reports it.
    bruno.expect_if([](const Msg& m) { return m.is(2, 10) && m.byte(1) == 2; }, "Perde");
    // Waiting for each die before the next roll keeps the script in step: sixteen 6s make 96, and
    // the 6 he already holds brings him to 102.
    for (int i = 0; i < 16; ++i) {
        bruno.send(2, 2);
        bruno.expect(2, 6);
    }
    bruno.send(2, 1);
    const auto bruno_outcome = bruno.expect(2, 14);
    ASSERT_TRUE(anna.pump_until_message(2, 14));

    EXPECT_EQ(bruno_outcome.byte(1), 1) << "vinto";
    EXPECT_EQ(anna.last(2, 14)->byte(1), 2) << "perso";
    // An accepted early roll would have shown as a second die for seat 1, and would have used up a
    // scripted value meant for someone else.
    EXPECT_EQ(count_dice_for(anna.received, 1), 1u) << "the out-of-turn roll did nothing";
    EXPECT_EQ(count_dice_for(anna.received, 0), 17u);
    EXPECT_EQ(shared_events(anna.received), shared_events(bruno.seen));
    std::vector<std::string> ranking;
    // The four bytes are the numbers of the `punti_giocatore_finale` calls below: 00 66 00 01 is
    // seat 0, 102 points (0x66), 0 and 1, for Bruno.
    for (const auto& m : anna.received) {
        if (m.is(2, 11)) ranking.push_back(net::to_hex(m.params[1]) + " " + m.text(2));
    }
    EXPECT_EQ(ranking, (std::vector<std::string>{"00 66 00 01 Bruno", "01 00 00 02 Anna"}));
    EXPECT_FALSE(bruno.sequence_broken);

    // What her screen was told, through the client's own dispatcher.
    for (const char* c : {"inizia_partita_richiesta()", "inizia_partita()", "giocatore_f(Bruno,0)",
                          "giocatore_f(Anna,1)", "tuo_turno_di_gioco(1)", "supero()",
                          "valore_azione(2,1)", "punti_giocatore_finale(Bruno,0,102,0,1)",
                          "punti_giocatore_finale(Anna,1,0,0,2)", "risultato1(2)"}) {
        EXPECT_EQ(anna.count_calls(c), 1u) << c;
    }
    EXPECT_EQ(anna.count_calls("valore_dado(6,0)"), 17u);
    EXPECT_EQ(anna.count_calls("turno(0,1)"), 2u) << "the first turn, and again after her 1";
    // Bruno's 17 rolls and Anna's single one make 18, at two calls each 36.
    EXPECT_EQ(anna.calls_starting("valore_rotolo_dado1(").size(), 36u) << "two faces per roll";

    // Both can play again at once.
    anna.entra_in_scatto();
    anna.flush();
    // A count of 1 is Anna alone: Bruno has not entered again, and the finished match no longer
    // holds her.
    ASSERT_TRUE(anna.pump_until([&] {
        const auto* c = anna.last(1, 3);
        return c && c->i32(1) == 1;
    }));
}

// Cuts Anna's connection twice, once with her own commands under way and once while Bruno plays.
// Totals, dice counts and the two event lists then show whether anything was lost or taken twice.
TEST(EndToEnd, ResumeAfterTheServerDropsTheConnectionLosesNothingAndRepeatsNothing) {
    ServerUnderTest srv;
    Dice dice;
    dice.install(srv.hub(), 1);  // Anna (seat 1) moves first; every die shows 2
    ClientPeer anna(srv.port(), "Anna");
    guest_client_signs_in(anna);
    // The id serves to cut her connection, and at the end to prove that she is still in the same
    // session.
    const auto first_id = anna.str_numero_connessione();
    RawPeer bruno(srv.port());
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    // Bruno enters first and takes seat 0, which leaves Anna the seat 1 that the dice let begin.
    bruno.wait_in_scatto();
    anna.entra_in_scatto();
    anna.flush();
    ASSERT_TRUE(anna.pump_until_message(2, 4));

    anna.roll();
    anna.roll();
    anna.flush();
    // Both rolls are confirmed before the cut, so exactly three commands, two rolls and a hold,
    // depend on the resume.
    ASSERT_TRUE(anna.pump_until([&] { return count_dice_for(anna.received, 1) == 2; }));

    // The server loses Anna's connection; her next commands go out into the void and stay in
    // her resend list until the resumed session takes them.
    ASSERT_TRUE(srv.hub().drop_connection(first_id));
    anna.roll();
    anna.roll();
    anna.hold();
    anna.flush();
    ASSERT_TRUE(anna.pump_until([&] {
        const auto* t = anna.last(2, 9);
        return t && t->byte(1, 1) == 1;
    })) << describe(anna.received);
    // Two rolls before the cut and two after it give 2+2+2+2 = 8. A lost roll would leave 6, and
    // one taken twice would make 10.
    EXPECT_EQ(anna.last(2, 9)->byte(1, 0), 8) << "four rolls of 2, each taken once";

    // Now Bruno plays while Anna is cut off again: his events wait in her session.
    ASSERT_TRUE(srv.hub().drop_connection(first_id));
    bruno.expect_if([](const Msg& m) { return m.is(2, 4) && m.byte(1) == 0; }, "Bruno's turn");
    bruno.send(2, 2);
    bruno.send(2, 2);
    bruno.send(2, 1);
    bruno.expect_if([](const Msg& m) { return m.is(2, 9) && m.byte(1, 1) == 0; }, "his total");
    ASSERT_TRUE(anna.pump_until([&] {
        const auto* t = anna.last(2, 9);
        return t && t->byte(1, 1) == 0;
    }));
    // Both sides are read up to the start of Anna's next turn before their lists are compared;
    // otherwise one list could be shorter merely because a message was still on its way.
    ASSERT_TRUE(anna.pump_until([&] { return anna.last(2, 4) && anna.last(2, 4)->byte(1) == 1; }));
    bruno.expect_if([](const Msg& m) { return m.is(2, 4) && m.byte(1) == 1; }, "Anna's turn");

    EXPECT_EQ(count_dice_for(bruno.seen, 1), 4u) << "Bruno saw each of Anna's rolls once";
    EXPECT_EQ(count_dice_for(anna.received, 0), 2u);
    EXPECT_EQ(shared_events(anna.received), shared_events(bruno.seen)) << "nothing lost";
    EXPECT_EQ(anna.str_numero_connessione(), first_id) << "the same session, resumed";
    EXPECT_EQ(anna.sign_ins, 1) << "no new session was needed";
}

TEST(EndToEnd, FriendFlowFromRequestToAcceptedInvitation) {
    ServerUnderTest srv;
    RawPeer bob(srv.port());
    bob.open_session();
    const auto bob_acc = sign_up(bob, "google:bob", "Bob");

    // Alice uses the client's connection layer, signing in as her identity store would.
    ClientPeer alice(srv.port(), "");
    // Set before the first pump, so that the new session signs in with a token instead of as a
    // guest.
    alice.on_new_session = [](ClientPeer& c) {
        c.login_comune();
        c.login_ext(token_for("apple:alice"));
    };
    ASSERT_TRUE(alice.pump_until_call("sign_up_required()"));
    // The account already has its id here, although the player has no name until `signUp`.
    const auto alice_id = alice.account_id;
    EXPECT_NE(alice_id, 0u);
    alice.signUp("Alice");
    alice.flush();
    ASSERT_TRUE(alice.pump_until_call("login_ok(1)"));
    EXPECT_EQ(alice.count_calls("PutNome(Alice)"), 1u);

    // The blanks around the name must not matter either.
    alice.linking_by_name("  bOB ");  // names match whatever their case
    alice.flush();
    // One request gives two different entries. Parameter 4 is the state on the reader's own side,
    // 3 for Alice who asked and 1 for Bob who has yet to answer; parameter 3 is presence, which
    // Bob sees at once and Alice does not.
    ASSERT_TRUE(alice.pump_until_message(1, 10));
    const auto* entry = alice.last(1, 10);
    EXPECT_EQ(entry->u64(1), bob_acc.id);
    EXPECT_EQ(entry->text(2), "Bob");
    EXPECT_EQ(entry->byte(4), 3) << "attivo on her side";
    EXPECT_EQ(entry->byte(3), 0) << "his presence is hidden until he accepts";
    const auto req = bob.expect(1, 10);
    EXPECT_EQ(req.u64(1), alice_id);
    EXPECT_EQ(req.byte(4), 1) << "n_a: a request he has not answered";
    EXPECT_EQ(req.byte(3), 1) << "she is online";

    bob.send(1, 25, {param_u64(alice_id), param_byte(3)});  // accepts
    // Online (1,11) and free (1,9) are separate messages, so the wait needs both, each carrying
    // Bob's id.
    ASSERT_TRUE(alice.pump_until([&] {
        return alice.last(1, 11) && alice.last(1, 11)->u64(1) == bob_acc.id && alice.last(1, 9) &&
               alice.last(1, 9)->u64(1) == bob_acc.id;
    })) << "he is now online and free for her";

    alice.vuoi_giocare_con(bob_acc.id, "0");
    alice.flush();
    const auto invite = bob.expect(1, 22);
    EXPECT_EQ(invite.u64(1), alice_id);
    EXPECT_EQ(invite.text(2), "0");
    // This text ties an answer to its invitation: Bob has to send it back unchanged for the match
    // to start.
    const auto connessione = invite.text(3);
    EXPECT_EQ(connessione.size(), 32u);

    // A forged answer for someone else's invitation is refused.
    bob.send(1, 41, {param_u64(alice_id), param_text("0"), param_bool(true), param_text("x")});
    EXPECT_EQ(bob.expect(1, 47).text(1), "This invitation is no longer valid.");

    bob.send(1, 41,
             {param_u64(alice_id), param_text("0"), param_bool(true), param_text(connessione)});
    ASSERT_TRUE(alice.pump_until_call("GiocareConOk(" + std::to_string(bob_acc.id) + ",1)"));
    ASSERT_TRUE(alice.pump_until_message(2, 12));
    bob.expect(1, 43);
    bob.expect(2, 12);
    ASSERT_TRUE(alice.pump_until([&] {
        return alice.last(1, 20) && alice.last(1, 20)->u64(1) == bob_acc.id;
    })) << "friends see him busy";

    // An invitation to a friend who is offline becomes a push notification.
    alice.lascia_partita_iniziata();  // she leaves the match; he wins by abandonment
    alice.flush();
    EXPECT_EQ(bob.expect(2, 14).byte(1), 4);
    // The closing frame ends Bob's session on purpose. A connection that merely dropped would
    // leave the session waiting to be resumed.
    bob.send_frame(net::frame_closing());
    ASSERT_TRUE(bob.closed());
    // Inviting before this message could still find Bob's session alive and take the direct path
    // instead of the notification.
    ASSERT_TRUE(alice.pump_until([&] {
        return alice.last(1, 12) && alice.last(1, 12)->u64(1) == bob_acc.id;
    })) << "he went offline";
    alice.vuoi_giocare_con(bob_acc.id, "0");
    alice.flush();
    ASSERT_TRUE(alice.pump_until_call("msg(Bob is not online: a notification has been sent.)"));
    const auto pushes = srv.hub().pushes_for(bob_acc.id);
    // Fatal on a mismatch, because the next line reads the first element.
    ASSERT_EQ(pushes.size(), 1u);
    // The notification carries what the (1,22) message did: who invites, the "0" she passed, and
    // the 32-character text needed for the answer. Here the id is a string.
    const auto data = nlohmann::json::parse(pushes[0].data_json);
    EXPECT_EQ(data["sender"], "gioco_base");
    EXPECT_EQ(data["gioco_base_cmd"], "giocare_con");
    EXPECT_EQ(data["gioco_base_id"], std::to_string(alice_id));
    EXPECT_EQ(data["gioco_base_dato"], "0");
    EXPECT_EQ(data["gioco_base_connessione"].get<std::string>().size(), 32u);

    // Bob comes back: the notification's answer starts the match like the message would.
    RawPeer bob2(srv.port());
    bob2.open_session();
    bob2.send(1, 33, {param_text("ITALIANO")});
    bob2.send(1, 31, {param_u64(15)});
    // This time Bob signs in with the id and PIN from his sign-up, on a new session that has no
    // memory of the invitation. What he needs to answer comes from the notification alone.
    bob2.send(1, 37, {param_u64(bob_acc.id), param_i32(bob_acc.pin)});
    bob2.expect(1, 13);
    const auto alice_entry = bob2.expect(1, 10);
    EXPECT_EQ(alice_entry.u64(1), alice_id);
    EXPECT_EQ(alice_entry.byte(3), 1) << "online";
    EXPECT_EQ(alice_entry.byte(5), 1) << "free";
    bob2.send(1, 41,
              {param_u64(alice_id), param_text("0"), param_bool(true),
               param_text(data["gioco_base_connessione"].get<std::string>())});
    bob2.expect(1, 43);
    // Two in all: the first match gave her one (1,43), and this one adds the second.
    ASSERT_TRUE(alice.pump_until([&] { return alice.count(1, 43) == 2; }));
}

// Unlike a request by name, a valid link needs no acceptance: both players get their entry at
// once, already active for the one who used it.
TEST(EndToEnd, FriendLinkNeedsTheRightCode) {
    ServerUnderTest srv;
    RawPeer a(srv.port()), b(srv.port());
    a.open_session();
    b.open_session();
    const auto acc_a = sign_up(a, "a", "Ada");
    const auto acc_b = sign_up(b, "b", "Ben");
    // One more than the real code is wrong whatever that code is, even if the addition wraps round
    // to 0.
    b.send(1, 34, {param_u64(acc_a.id), param_u64(acc_a.link + 1)});
    EXPECT_EQ(b.expect(1, 47).text(1), "This friend link is not valid.");
    b.send(1, 34, {param_u64(acc_a.id), param_u64(acc_a.link)});
    const auto entry = b.expect(1, 10);
    EXPECT_EQ(entry.u64(1), acc_a.id);
    EXPECT_EQ(entry.byte(4), 3);
    EXPECT_EQ(entry.byte(3), 1) << "both sides active at once: she is visible";
    EXPECT_EQ(a.expect(1, 10).u64(1), acc_b.id);
}

// Follows one code through its life: unknown, created, refused to a second creator and to its own
// creator, used by a guest, and gone again. Codes match whatever their case, while the replies
// repeat them as the sender wrote them.
TEST(EndToEnd, InvitationByCode) {
    ServerUnderTest srv;
    Dice dice;
    dice.install(srv.hub(), 0);
    RawPeer host(srv.port()), guest(srv.port()), other(srv.port());
    for (auto* p : {&host, &guest, &other}) p->open_session();
    host.sign_in_guest("Host");
    guest.sign_in_guest("Guest");
    other.sign_in_guest("Other");

    guest.send(1, 32, {param_text("ADD:Tavolo")});
    EXPECT_EQ(guest.expect(1, 47).text(1), "No invitation is waiting with the code Tavolo.");
    // The blanks around the code are dropped, as the reply shows.
    host.send(1, 32, {param_text("CREATE: Tavolo ")});
    EXPECT_EQ(host.expect(1, 46).text(1), "Tavolo");
    other.send(1, 32, {param_text("CREATE:TAVOLO")});
    EXPECT_EQ(other.expect(1, 47).text(1),
              "The code TAVOLO is already in use: choose another one.");
    host.send(1, 32, {param_text("ADD:Tavolo")});
    EXPECT_EQ(host.expect(1, 47).text(1),
              "This is your own invitation: give the code to a friend.");

    // Succeeds after two refused attempts on the same code, so neither of them disturbed the
    // invitation.
    guest.send(1, 32, {param_text("ADD:tavolo")});
    EXPECT_EQ(guest.expect(1, 46).text(1), "tavolo");
    guest.expect(1, 43);
    host.expect(1, 43);
    EXPECT_EQ(host.expect(2, 12).byte(1), 0) << "the creator takes seat 0";
    EXPECT_EQ(guest.expect(2, 12).byte(1), 1);
    // The match has used the code up, so the third player gets the same answer as for a code that
    // never existed.
    other.send(1, 32, {param_text("ADD:Tavolo")});
    EXPECT_EQ(other.expect(1, 47).text(1), "No invitation is waiting with the code Tavolo.");

    // A code can be withdrawn before anyone comes.
    other.send(1, 32, {param_text("CREATE:Sedia")});
    other.expect(1, 46);
    // The withdrawal names no code: it applies to the sender's own invitation.
    other.send(1, 32, {param_text("CANCELL")});
    RawPeer late(srv.port());
    late.open_session();
    late.sign_in_guest("Late");
    late.send(1, 32, {param_text("ADD:Sedia")});
    late.expect(1, 47);
}

TEST(EndToEnd, SignInByIdAndPinAndAWrongPinIsRefused) {
    auto cfg = test_config();
    cfg.limits.pin_failures_per_account = 3;
    // Far longer than the test runs, so the account cannot become free again before the last
    // check.
    cfg.limits.pin_retry_delay = std::chrono::minutes(10);
    ServerUnderTest srv(cfg);
    RawPeer first(srv.port());
    first.open_session();
    const auto acc = sign_up(first, "google:carla", "Carla");
    first.send_frame(net::frame_closing());

    // Each attempt uses a new connection and session, so failures can add up only on the server.
    // It returns whether the sign-in worked, with a copy of the messages seen, since the peer is
    // gone by then.
    const auto attempt = [&](std::int32_t pin, bool with_prerequisites = true,
                             std::uint64_t game = 15) {
        RawPeer p(srv.port());
        p.open_session();
        if (with_prerequisites) {
            p.send(1, 33, {param_text("ITALIANO")});
            p.send(1, 31, {param_u64(game)});
        }
        p.send(1, 37, {param_u64(acc.id), param_i32(pin)});
        const auto r = p.expect(1, 13);
        return std::pair{r.byte(1) == 1, p.seen};
    };
    // Stays within six digits: 999999 is replaced by 100000, as adding one would make seven.
    const int wrong = acc.pin == 999999 ? 100000 : acc.pin + 1;
    EXPECT_FALSE(attempt(wrong).first);
    auto [ok, seen] = attempt(acc.pin);
    EXPECT_TRUE(ok);
    // Guards the indexing below. The account (1,18) and the name (1,16) come first, so the result
    // (1,13) is the third at the earliest.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(seen[0].is(1, 18));
    EXPECT_EQ(seen[0].u64(1), acc.id);
    EXPECT_EQ(seen[0].u64(4), acc.link);
    EXPECT_TRUE(seen[1].is(1, 16));
    EXPECT_EQ(seen[1].text(1), "Carla");
    EXPECT_FALSE(attempt(acc.pin, false).first) << "language and game number come first";
    {
        RawPeer p(srv.port());
        p.open_session();
        p.send(1, 33, {param_text("ITALIANO")});
        // A game number the server refuses is reported at once and does not count as given, so
        // even the right PIN then fails.
        p.send(1, 31, {param_u64(16)});
        EXPECT_NE(p.expect(1, 47).text(1).find("game number 16"), std::string::npos);
        p.send(1, 37, {param_u64(acc.id), param_i32(acc.pin)});
        EXPECT_EQ(p.expect(1, 13).byte(1), 0);
    }
    // Failures add up per account (the success above forgave the first): after the limit even
    // the right PIN waits when it comes from the address that failed.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(attempt(wrong).first);
    // The same call succeeded earlier in this test, so the PIN cannot be the reason for this
    // refusal.
    EXPECT_FALSE(attempt(acc.pin).first) << "slowed down after three failures";
}

TEST(EndToEnd, TheDatabaseKeepsAccountsAndFriendsAcrossARestart) {
    // Declared before the server, so the file outlives it and is still there for the restart.
    TempFile db;
    auto cfg = test_config();
    cfg.db_path = db.path;
    ServerUnderTest srv(cfg);
    AccountInfo dora, elio;
    {
        // The inner block closes both connections before the restart; what the later peers find
        // can come only from the database.
        RawPeer a(srv.port()), b(srv.port());
        a.open_session();
        b.open_session();
        dora = sign_up(a, "dora", "Dora");
        elio = sign_up(b, "elio", "Elio");
        a.send(1, 35, {param_text("Elio")});
        a.expect(1, 10);
        b.expect(1, 10);
        b.send(1, 25, {param_u64(dora.id), param_byte(3)});
        // Seeing Elio online means his acceptance has been handled, so the restart cannot overtake
        // it.
        a.expect(1, 11);
    }
    srv.restart();
    RawPeer a(srv.port());
    a.open_session();
    a.send(1, 33, {param_text("ITALIANO")});
    a.send(1, 31, {param_u64(15)});
    a.send(1, 37, {param_u64(dora.id), param_i32(dora.pin)});
    EXPECT_EQ(a.expect(1, 16).text(1), "Dora");
    EXPECT_EQ(a.expect(1, 13).byte(1), 1);
    const auto entry = a.expect(1, 10);
    EXPECT_EQ(entry.u64(1), elio.id);
    EXPECT_EQ(entry.text(2), "Elio");
    EXPECT_EQ(entry.byte(4), 3);
    // The same external identity finds the same account.
    RawPeer b(srv.port());
    b.open_session();
    b.send(1, 33, {param_text("ITALIANO")});
    b.send(1, 31, {param_u64(15)});
    // A known subject gets its stored name straight after the account, without being asked to
    // choose one.
    b.send(1, 36, {param_text(token_for("elio"))});
    EXPECT_EQ(b.expect(1, 18).u64(1), elio.id);
    EXPECT_EQ(b.expect(1, 16).text(1), "Elio");
    // The name stays taken.
    RawPeer c(srv.port());
    c.open_session();
    c.send(1, 33, {param_text("ITALIANO")});
    c.send(1, 31, {param_u64(15)});
    c.send(1, 36, {param_text(token_for("newcomer"))});
    c.expect(1, 21);
    // Differs from Dora's name in case alone, and is refused with (1,23).
    c.send(1, 39, {param_text("DORA")});
    c.expect(1, 23);
}

TEST(EndToEnd, AccountDeletionRemovesTheAccountAndItsFriendships) {
    ServerUnderTest srv;
    RawPeer a(srv.port()), b(srv.port());
    a.open_session();
    b.open_session();
    const auto fede = sign_up(a, "fede", "Fede");
    const auto gina = sign_up(b, "gina", "Gina");
    a.send(1, 35, {param_text("Gina")});
    b.expect(1, 10);
    b.send(1, 25, {param_u64(fede.id), param_byte(3)});
    // The friendship must be complete on both sides before (1,28) deletes the account; otherwise
    // there would be little to remove.
    a.expect(1, 11);
    a.send(1, 28);
    EXPECT_EQ(b.expect(1, 12).u64(1), fede.id) << "she sees him leave";
    // She hears it before the rows go; his next request is handled after they have gone.
    a.send(1, 35, {param_text("Gina")});
    // The connection survives the deletion, but it is no longer signed in.
    EXPECT_EQ(a.expect(1, 47).text(1), "Please sign in first.");
    EXPECT_FALSE(srv.server().storage().account(fede.id));
    // Gina never deleted anything herself: her side of the friendship has to go along with his
    // account.
    EXPECT_TRUE(srv.server().storage().friends_of(gina.id).empty());
    b.send(1, 35, {param_text("Fede")});
    EXPECT_EQ(b.expect(1, 47).text(1), "No player is called Fede.");
}

// Slow enters first, gets seat 0 and the first turn, and then sends nothing. After 300 ms Quick is
// told who was removed and that he won by abandonment, while Slow gets the reason as a text.
TEST(EndToEnd, ATurnLeftTooLongIsAbandoned) {
    auto cfg = test_config();
    cfg.turn_timeout = 300ms;
    ServerUnderTest srv(cfg);
    Dice dice;
    dice.install(srv.hub(), 0);
    RawPeer slow(srv.port()), quick(srv.port());
    slow.open_session();
    quick.open_session();
    slow.sign_in_guest("Slow");
    quick.sign_in_guest("Quick");
    slow.wait_in_scatto();
    quick.send(1, 29);
    slow.expect(2, 4);
    const auto removed = quick.expect(2, 5);
    EXPECT_EQ(removed.byte(1, 1), 0);
    EXPECT_EQ(removed.text(2), "Slow");
    EXPECT_EQ(quick.expect(2, 14).byte(1), 4);
    EXPECT_EQ(slow.expect(1, 47).text(1), "You took too long to move and left the match.");
}

TEST(EndToEnd, CountsReachEveryoneSignedInAtMostEveryInterval) {
    auto cfg = test_config();
    cfg.counts_interval = 400ms;
    ServerUnderTest srv(cfg);
    // No update can reach the watcher before its session exists.
    const auto before = std::chrono::steady_clock::now();
    RawPeer watcher(srv.port());
    watcher.open_session();
    watcher.sign_in_guest("Watcher");
    const auto initial = watcher.expect(1, 2);
    EXPECT_EQ(initial.i32(1), 1);
    // The peers are kept until the test ends, because a closed connection could lower the count
    // under test.
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < 5; ++i) {
        crowd.push_back(std::make_unique<RawPeer>(srv.port()));
        crowd.back()->open_session();
        crowd.back()->sign_in_guest(std::string(1, static_cast<char>('P' + i)));
    }
    // Five sign-ins make a few updates, spaced by the interval, ending at six.
    watcher.expect_if([](const Msg& m) { return m.is(1, 2) && m.i32(1) == 6; }, "6 connected");
    // The 600 ms are longer than one 400 ms interval, so at least one round falls due in the
    // silence.
    EXPECT_TRUE(watcher.quiet_for(1, 2, 600ms)) << "nothing changed: no update";
    std::vector<std::chrono::steady_clock::time_point> updates;
    for (std::size_t i = 0; i < watcher.seen.size(); ++i) {
        if (watcher.seen[i].is(1, 2)) updates.push_back(watcher.seen_at[i]);
    }
    // The sign-in's answer and at least one broadcast; this also keeps the number of intervals
    // below from being negative.
    ASSERT_GE(updates.size(), 2u);
    // [0] is the answer to the sign-in; the others went out at least an interval apart, none
    // before `before`, so the last arrived no sooner than that many intervals after it. Arrival
    // times only add delays, so a loaded machine cannot make this fail.
    const auto spaced = static_cast<int>(updates.size()) - 2;
    // With four updates there are three broadcasts and two intervals between them, so the last
    // must arrive at least 800 ms after `before`.
    EXPECT_GE(updates.back() - before, spaced * cfg.counts_interval)
        << updates.size() - 1 << " updates";
}

TEST(EndToEnd, EachSignInHearsTheCountsOnceAndTheOthersHearOnlyTheChange) {
    ServerUnderTest srv;  // counts every 100 ms: several rounds pass in each quiet period
    // Lists the values of one kind of count in the order received, so a repeated update shows up
    // as an extra element.
    const auto only = [](const RawPeer& p, int code) {
        std::vector<std::int32_t> v;
        for (const auto& m : p.seen)
            if (m.is(1, code)) v.push_back(m.i32(1));
        return v;
    };
    RawPeer anna(srv.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    anna.expect(1, 3);  // the answer's counts end with the room count
    EXPECT_TRUE(anna.quiet_for(1, 2, 600ms)) << "the first round after the sign-in repeated it";
    EXPECT_EQ(only(anna, 2), std::vector<std::int32_t>{1});
    EXPECT_EQ(only(anna, 3), std::vector<std::int32_t>{0});

    RawPeer bruno(srv.port());
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    bruno.expect(1, 3);
    anna.expect_if([](const Msg& m) { return m.is(1, 2) && m.i32(1) == 2; }, "2 connected");
    EXPECT_TRUE(bruno.quiet_for(1, 2, 600ms)) << "the broadcast repeated Bruno's answer";
    // These 100 ms come on top of the 600 just spent on Bruno, so several rounds have had time to
    // reach Anna too.
    EXPECT_TRUE(anna.quiet_for(1, 2, 100ms));
    EXPECT_EQ(only(bruno, 2), std::vector<std::int32_t>{2}) << describe(bruno.seen);
    EXPECT_EQ(only(bruno, 3), std::vector<std::int32_t>{0});
    // One value from her own sign-in and one for Bruno's arrival: the change reached her exactly
    // once.
    EXPECT_EQ(only(anna, 2), (std::vector<std::int32_t>{1, 2})) << describe(anna.seen);
    EXPECT_EQ(only(anna, 3), std::vector<std::int32_t>{0}) << "the room count did not change";
}

// The node's round trades the counts with the other nodes a few times a second: it must not
// wait for the hub's locks, which a match start (here held by its hook) keeps. The counts it
// brings reach the players with the next round.
TEST(EndToEnd, TheNodesCountsTradeDoesNotWaitForTheHubsLocks) {
    ServerUnderTest srv;
    std::atomic<bool> traded{false};
    bool traded_under_locks = false;
    std::pair<std::int64_t, std::int64_t> own{-1, -1};
    std::mutex m;  // the hook's thread sets these, the test's reads them
    std::thread node;
    srv.hub().set_match_hook([&](Match&) {
        const std::lock_guard lock(m);
        node = std::thread([&] {
            own = srv.hub().trade_counts(3, 2);
            traded = true;
        });
        // Bounded, so that a trade that waits for the locks fails the test instead of hanging.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!traded && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        traded_under_locks = traded;
    });
    RawPeer anna(srv.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    RawPeer bruno(srv.port());
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    anna.send(1, 29);
    anna.expect_if([](const Msg& m) { return m.is(1, 3) && m.i32(1) == 1; }, "Anna waits");
    bruno.send(1, 29);  // the match starts: the hook runs under the hub's locks
    bruno.expect(2, 12);
    const std::lock_guard lock(m);
    node.join();
    EXPECT_TRUE(traded_under_locks) << "the trade waited for the hub's locks";
    EXPECT_EQ(own.first, 2) << "signed in here";
    EXPECT_EQ(own.second, 0) << "both left the room for the match";
    anna.expect_if([](const Msg& m) { return m.is(1, 2) && m.i32(1) == 5; },
                   "2 here + 3 elsewhere");
    anna.expect_if([](const Msg& m) { return m.is(1, 3) && m.i32(1) == 2; },
                   "0 here + 2 elsewhere");
}

// Matches whose seats came in on different io threads, many at once, twice in a row: each seat
// gets its match's events in the same order as the other, with nothing lost, and a player is
// free for the next match as soon as it has the outcome of the last.
TEST(EndToEnd, ManyMatchesAtOnceOnSeveralThreadsReachBothSeatsAlike) {
    auto cfg = test_config();
    cfg.threads = 4;
    ServerUnderTest srv(cfg);
    // Each match its own fixed dice, so that matches running side by side share no draws.
    auto matches_started = std::make_shared<std::atomic<std::uint32_t>>(0);
    srv.hub().set_match_hook([matches_started](Match& m) {
        auto rng = std::make_shared<std::minstd_rand>(++*matches_started);
        m.engine().set_draw_override(
            {[rng] { return static_cast<std::uint8_t>(1 + (*rng)() % 6); },
             [rng](std::uint8_t n) { return static_cast<std::uint8_t>((*rng)() % n); }});
    });

    constexpr int kPlayers = 16;
    constexpr int kRounds = 2;
    struct Player {
        std::unique_ptr<RawPeer> peer;
        std::vector<std::vector<Msg>> rounds;  // the messages of each match, to its outcome
        std::string failure;
    };
    std::vector<Player> players(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        players[i].peer = std::make_unique<RawPeer>(srv.port());
        players[i].peer->open_session();
        players[i].peer->sign_in_guest("P" + std::to_string(i));
    }
    // Roll until 20 points are at stake or the win is in hand, then hold.
    const auto play = [](Player& pl) {
        RawPeer& p = *pl.peer;
        for (int round = 0; round < kRounds; ++round) {
            const auto from = p.seen.size();
            p.send(1, 29);
            std::uint8_t seat = 255, hand = 0, total = 0;
            for (;;) {
                const auto m = p.next_message();
                if (!m) {
                    pl.failure = "round " + std::to_string(round) + ": no outcome, after\n" +
                                 describe(std::vector<Msg>(p.seen.begin() + from, p.seen.end()));
                    return;
                }
                if (m->is(2, 12)) seat = m->byte(1);
                if (m->is(2, 7) && m->byte(1, 1) == seat) hand = m->byte(1, 0);
                if (m->is(2, 9) && m->byte(1, 1) == seat) total = m->byte(1, 0);
                if (m->is(2, 4) && m->byte(1, 0) == seat) {
                    const bool roll = hand < 20 && total + hand < Pig::PartitaPig::punti_vittoria;
                    p.send(2, roll ? 2 : 1);
                }
                if (m->is(2, 14)) break;
            }
            pl.rounds.emplace_back(p.seen.begin() + from, p.seen.end());
        }
    };
    {
        std::vector<std::thread> threads;
        for (auto& pl : players) threads.emplace_back(play, std::ref(pl));
        for (auto& t : threads) t.join();
    }

    // A player's next match may start before another pair's ends, so the k-th match of one
    // player need not be the k-th of its opponent: the two seats of a match are found by their
    // contestants and their events (each match draws from dice of its own).
    std::map<std::pair<std::string, std::vector<std::string>>, std::vector<std::uint8_t>> matches;
    for (const auto& pl : players) {
        ASSERT_EQ(pl.failure, "");
        ASSERT_FALSE(pl.peer->sequence_broken);
        ASSERT_EQ(pl.rounds.size(), static_cast<std::size_t>(kRounds));
        for (const auto& round : pl.rounds) {
            std::string table;
            for (const auto& m : round) {
                if (m.is(2, 13)) table += describe(m) + ";";
            }
            matches[{table, shared_events(round)}].push_back(group2(round).back().byte(1));
        }
    }
    EXPECT_EQ(matches.size(), static_cast<std::size_t>(kPlayers / 2 * kRounds))
        << "every match seen alike by both its seats";
    for (const auto& [match, outcomes] : matches) {
        ASSERT_EQ(outcomes.size(), 2u) << match.first;
        EXPECT_EQ(std::set<std::uint8_t>(outcomes.begin(), outcomes.end()),
                  (std::set<std::uint8_t>{1, 2}))
            << "one won, one lost: " << match.first;
    }
}

}  // namespace
}  // namespace pig::server::test
