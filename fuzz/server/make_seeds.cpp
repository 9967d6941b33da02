// Writes the hand-made seeds of the server fuzz target into a folder (fuzz/server/corpus): each
// request of the command catalogue with valid parameters in the state where it does something,
// session requests, resumes, acknowledgements, and broken and truncated frames. Messages are
// built with the catalogue's own schemas, so the seeds follow the protocol when it changes.
//   fuzz_server_seeds OUTPUT_DIR
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "net/frame.hpp"
#include "net/message.hpp"
#include "protocol/catalogue.hpp"
#include "world.hpp"

namespace {

using namespace pig;
using net::Bytes;
namespace R = protocol::richiesta;

// Writes one file per entry of a table in main, each holding bytes for a server connection. A
// Script collects them: its chained calls encode a message, put it in a frame and append it, while
// a counter supplies the message numbers. Helpers such as guest and account bring the session to a
// state where later commands apply. The calls payload, frame and raw each step past one more layer
// of encoding, which is how the broken inputs are made. The two tokens here sign in the player and
// the bystander.
const std::string player_token = fuzz::token_for(fuzz::kPlayerSubject);
const std::string bystander_token = fuzz::token_for(fuzz::kBystanderSubject);

// What the player's connection sends after its session request, numbered from 0 as its new
// session expects.
class Script {
  public:
    // The first byte of a seed is cut, ahead of the frames: 0 unless given, 1 and 7 in two of the
    // sign-in seeds. The braces make one element with that value, not a sequence of that length.
    explicit Script(std::uint8_t cut = 0) : bytes_{cut} {}

    template <class M, class... V>
    Script& send(const V&... values) {
        return numbered<M>(next_++, values...);
    }
    // Takes the number from the caller and leaves next_ as it was. After a first send with number
    // 0, numbered with 5 and then 0 makes a gap and a repeat, and the following send still gets 1.
    template <class M, class... V>
    Script& numbered(std::uint32_t number, const V&... values) {
        return payload(net::encode_data_message(number, M::comando, M::scrivi(values...)));
    }
    // Sends command bytes and parameters without a schema, for unknown commands or parameters of
    // the wrong size. It uses up a number, as send does.
    Script& command(std::vector<net::Byte> cmd, std::vector<Bytes> params = {}) {
        return payload(net::encode_data_message(next_++, cmd, params));
    }
    // The frame around p is complete, so only its content can be malformed. No number is used up.
    Script& payload(Bytes p) { return frame(net::Frame(std::move(p))); }
    Script& frame(const net::Frame& f) { return raw(net::encode_frame(f)); }
    // Appends the bytes as they are, without a frame. Frames added after a cut-off one would be
    // read as the rest of it, so the truncated seeds end there.
    Script& raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // A new session starts the numbering again.
    Script& renumber() {
        // Needed after a request that leads to a new session, whose first message must be number
        // 0. The seed resume_in_a_match does not call it, because there the numbering goes on.
        next_ = 0;
        return *this;
    }

    // Language and game number, which the sign-in helpers below send first; in a new session they
    // take numbers 0 and 1.
    Script& prerequisites() {
        return send<R::lingua>("en").send<R::gioco_numero>(protocol::GiocoNumero);
    }
    Script& guest() { return prerequisites().send<R::login_guest>("Player"); }
    Script& account() {
        return prerequisites().send<R::login_ext>(player_token).send<R::signUp>("Player");
    }
    // An account with the bystander as a mutual friend (the bystander accepts the request).
    Script& befriended() {
        return account().send<R::linking_by_name>(std::string(fuzz::kBystanderName));
    }

    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    std::uint32_t next_ = 0;
};

// A payload of one kind byte and one block.
Bytes with_block(net::Byte kind, std::initializer_list<net::Byte> content) {
    // Lays out the kind, a 4-byte little-endian length, the content and the end marker. Content
    // {7} gives kind, 1, 0, 0, 0, 7 and the marker, 7 bytes in all.
    Bytes b = {kind};
    net::put_le<std::uint32_t>(b, static_cast<std::uint32_t>(content.size()));
    b.insert(b.end(), content);
    b.push_back(net::kEndMarker);
    return b;
}

// Works on its own copy of s, which carries next_ along, so the numbers go on from the script
// passed in. Each turn adds four messages: 12 turns add 48.
Script rolls_and_holds(Script s, int turns) {
    for (int t = 0; t < turns; ++t)
        s.send<R::roll>().send<R::roll>().send<R::roll>().send<R::hold>();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    const std::string no_such_session(32, '0');
    // Goes out through payload, so the frame is whole and just the message inside is cut: 12
    // bytes, ending after the parameter count.
    const auto data_cut_short = [] {
        Bytes p = {net::kind::data};
        net::put_le<std::uint32_t>(p, 3);
        p.insert(p.end(), {1, 33, 0});
        net::put_le<std::int32_t>(p, 3);  // three parameters announced, none there
        return p;
    };

    // Each name becomes a file name and must be unique, or the later seed replaces the earlier.
    // Among the raw entries, {9, 0} stops after two of the four length bytes; {9, 0, 0, 0, 0, 1,
    // 2} announces 9 bytes and gives 3; {0x01, 0x09, 0x3D, 0x00}, low byte first, announces
    // 4000001.
    const std::vector<std::pair<std::string, Script>> seeds = {
        // Sessions and the frames around data messages.
        {"session_request_again",
         Script().guest().frame(net::frame_session_request()).renumber().guest()},
        {"resume_unknown",
         Script().guest().frame(net::frame_session_resume(no_such_session)).renumber().guest()},
        {"closing", Script().guest().frame(net::frame_closing())},
        {"client_ack",
         Script().guest().frame(net::frame_client_ack(0)).frame(net::frame_client_ack(5))},
        {"numbering_gap_and_duplicate", Script()
                                            .send<R::lingua>("en")
                                            .numbered<R::lingua>(5, "it")
                                            .numbered<R::lingua>(0, "it")
                                            .send<R::gioco_numero>(protocol::GiocoNumero)
                                            .send<R::login_guest>("Player")},
        {"unknown_commands", Script()
                                 .guest()
                                 .command({9, 9})
                                 .command({1, 99})
                                 .command({1, 29, 1})
                                 .command({2, 77}, {Bytes{1, 2, 3}})},
        {"short_parameters",
         Script().prerequisites().command({1, 37}, {Bytes{1, 2}}).command({1, 38})},
        // Sign-in, sign-up and the account.
        {"sign_in_guest", Script().guest()},
        {"sign_in_guest_bytewise", Script(1).guest()},
        {"sign_in_guest_in_sevens", Script(7).guest().send<R::entra_in_scatto>()},
        {"sign_in_without_prerequisites", Script().send<R::login_guest>("Player")},
        {"wrong_game_number",
         Script().send<R::lingua>("en").send<R::gioco_numero>(14).send<R::login_guest>("Player")},
        {"sign_in_external_and_sign_up", Script().account()},
        {"sign_up_name_taken", Script()
                                   .prerequisites()
                                   .send<R::login_ext>(player_token)
                                   .send<R::signUp>(std::string(fuzz::kBystanderName))
                                   .send<R::signUp>("Player")},
        {"sign_in_as_the_bystander", Script().prerequisites().send<R::login_ext>(bystander_token)},
        {"sign_in_pin", Script()
                            .prerequisites()
                            .send<R::login_id_pin>(fuzz::kBystanderAccount, 1234)
                            .send<R::login_id_pin>(99, 1)},
        {"logout", Script().guest().send<R::logout>().guest()},
        {"delete_account", Script().account().send<R::eliminaNickAuto>()},
        {"channels", Script()
                         .account()
                         .send<R::add_channel_id>(fuzz::kPlayerAccount, "channel-1")
                         .send<R::remove_channel_id>(fuzz::kPlayerAccount, "channel-1")},
        // Friends and invitations between friends.
        {"friend_by_name", Script().befriended()},
        {"friend_by_link",
         Script().account().send<R::linking_by_link>(fuzz::kBystanderAccount, 12345)},
        {"friend_state", Script()
                             .befriended()
                             .send<R::cambia_stato>(fuzz::kBystanderAccount, 2)
                             .send<R::cambia_stato>(fuzz::kBystanderAccount, 3)},
        {"invite_friend",
         rolls_and_holds(
             Script().befriended().send<R::vuoi_giocare_con>(fuzz::kBystanderAccount, "dato"), 2)},
        {"answer_unknown_invitation",
         Script().account().send<R::giocare_con>(fuzz::kBystanderAccount, "dato", true, "none")},
        // Rooms, invitation codes and matches.
        {"scatto_match_played", rolls_and_holds(Script().guest().send<R::entra_in_scatto>(), 12)},
        {"scatto_match_to_the_end",
         [] {
             // The loop needs a named script. The guest takes numbers 0 to 2 and the entry 3, so
             // 60 turns of three messages run from 4 to 183 and the last entry is 184.
             Script s;
             s.guest().send<R::entra_in_scatto>();
             for (int turn = 0; turn < 60; ++turn)
                 s.send<R::roll>().send<R::roll>().send<R::hold>();
             return s.send<R::entra_in_scatto>();
         }()},
        {"resume_in_a_match",
         rolls_and_holds(rolls_and_holds(Script().guest().send<R::entra_in_scatto>(), 1)
                             .frame(net::frame_client_ack(5))
                             .frame(net::frame_session_resume(fuzz::kSelf)),
                         2)},
        {"resume_after_closing", Script()
                                     .guest()
                                     .frame(net::frame_closing())
                                     .frame(net::frame_session_resume(fuzz::kSelf))
                                     .renumber()
                                     .guest()},
        {"invite_friend_in_a_match",
         Script().befriended().send<R::entra_in_scatto>().send<R::vuoi_giocare_con>(
             fuzz::kBystanderAccount, "dato")},
        {"scatto_match_left", Script()
                                  .guest()
                                  .send<R::entra_in_scatto>()
                                  .send<R::roll>()
                                  .send<R::lascia_partita_iniziata>()
                                  .send<R::esce_da_scatto>()},
        {"invitation_codes", Script()
                                 .guest()
                                 .send<R::invita>("CREATE:Table")
                                 .send<R::invita>("ADD:Table")
                                 .send<R::invita>("CANCELL")
                                 .send<R::invita>("ADD:Nothing")
                                 .send<R::esce_da_scatto>()},
        // Broken and truncated frames.
        {"empty_frame", Script().raw({0, 0, 0, 0, 0xFF}).guest()},
        {"truncated_length", Script().guest().raw({9, 0})},
        {"truncated_body", Script().guest().raw({9, 0, 0, 0, 0, 1, 2})},
        {"truncated_end_marker", Script().guest().raw({2, 0, 0, 0, 5, 0})},
        {"bad_end_marker", Script().raw({1, 0, 0, 0, 1, 0x00}).guest()},
        {"length_over_the_limit", Script().raw({0x01, 0x09, 0x3D, 0x00, 1, 2, 3})},
        {"data_message_cut_short", Script().prerequisites().payload(data_cut_short()).guest()},
        {"short_ack_block", Script().guest().payload(with_block(net::kind::ack, {7}))},
    };
    for (const auto& [name, script] : seeds) {
        // An existing file is overwritten, but files of seeds no longer in the table stay in the
        // folder.
        std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(script.bytes().data()),
                static_cast<std::streamsize>(script.bytes().size()));
        // Catches a failed open too, since the stream is then already in a failed state. Seeds
        // written before this one stay on disk.
        if (!f) {
            std::cerr << argv[0] << ": cannot write " << (dir / name) << "\n";
            return 1;
        }
    }
    std::cout << "wrote " << seeds.size() << " seeds to " << dir << "\n";
    return 0;
}
