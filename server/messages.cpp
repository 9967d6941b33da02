#include "messages.hpp"

namespace pig::server::msg {
namespace {

OutMessage make(std::uint8_t group, std::uint8_t code, std::vector<net::Bytes> params = {}) {
    return OutMessage{group, code, std::move(params)};
}

net::Bytes pack(std::initializer_list<std::uint8_t> bytes) {
    return net::Bytes(bytes);
}

}  // namespace

OutMessage connected_count(std::int32_t n) {
    return make(1, 2, {net::param_i32(n)});
}
OutMessage scatto_count(std::int32_t n) {
    return make(1, 3, {net::param_i32(n)});
}
OutMessage friend_answered(std::uint64_t id, bool ok) {
    return make(1, 6, {net::param_u64(id), net::param_bool(ok)});
}
OutMessage friend_free(std::uint64_t id) {
    return make(1, 9, {net::param_u64(id)});
}
OutMessage friend_entry(std::uint64_t id, std::string_view name, bool online, FriendState state,
                        bool free) {
    return make(1, 10,
                {net::param_u64(id), net::param_text(name), net::param_bool(online),
                 net::param_byte(static_cast<std::uint8_t>(state)), net::param_bool(free)});
}
OutMessage friend_online(std::uint64_t id) {
    return make(1, 11, {net::param_u64(id)});
}
OutMessage friend_offline(std::uint64_t id) {
    return make(1, 12, {net::param_u64(id)});
}
OutMessage sign_in_result(bool ok) {
    return make(1, 13, {net::param_bool(ok)});
}
OutMessage user_name(std::string_view name) {
    return make(1, 16, {net::param_text(name)});
}
OutMessage account(std::uint64_t id, std::int32_t pin, std::int32_t auth, std::uint64_t link_code) {
    return make(
        1, 18,
        {net::param_u64(id), net::param_i32(pin), net::param_i32(auth), net::param_u64(link_code)});
}
OutMessage put_name(std::string_view name) {
    return make(1, 19, {net::param_text(name)});
}
OutMessage friend_busy(std::uint64_t id) {
    return make(1, 20, {net::param_u64(id)});
}
OutMessage sign_up_required() {
    return make(1, 21);
}
OutMessage play_request(std::uint64_t inviter, std::string_view dato,
                        std::string_view connessione) {
    return make(1, 22,
                {net::param_u64(inviter), net::param_text(dato), net::param_text(connessione)});
}
OutMessage name_taken() {
    return make(1, 23);
}
OutMessage match_starts() {
    return make(1, 43);
}
OutMessage invitation_code(std::string_view code) {
    return make(1, 46, {net::param_text(code)});
}
OutMessage text(std::string_view message) {
    return make(1, 47, {net::param_text(message)});
}

OutMessage admitted() {
    return make(2, 15);
}
OutMessage lead_taken() {
    return make(2, 3);
}
OutMessage turn(std::uint8_t seat, bool start) {
    return make(2, 4, {pack({seat, static_cast<std::uint8_t>(start ? 1 : 0)})});
}
OutMessage removed(Pig::motivo_rimozione why, std::uint8_t seat, std::string_view name) {
    return make(2, 5, {pack({static_cast<std::uint8_t>(why), seat}), net::param_text(name)});
}
OutMessage die(std::uint8_t value, std::uint8_t seat) {
    return make(2, 6, {pack({value, seat})});
}
OutMessage turn_total(std::uint8_t total, std::uint8_t seat) {
    return make(2, 7, {pack({total, seat})});
}
OutMessage rolling_face(std::uint8_t face, std::uint8_t seat) {
    return make(2, 8, {pack({face, seat})});
}
OutMessage running_total(std::uint8_t total, std::uint8_t seat) {
    return make(2, 9, {pack({total, seat})});
}
OutMessage action(Pig::Azione a, std::uint8_t seat) {
    return make(2, 10, {pack({static_cast<std::uint8_t>(a), seat})});
}
OutMessage ranking_line(const Pig::Punti_Giocatore& l) {
    return make(
        2, 11,
        {pack({l.turno, l.punti, static_cast<std::uint8_t>(l.abbandonato ? 1 : 0), l.posizione}),
         net::param_text(l.nome)});
}
OutMessage own_seat(std::uint8_t seat) {
    return make(2, 12, {pack({seat})});
}
OutMessage contestant(std::uint8_t seat, std::string_view name) {
    return make(2, 13, {pack({seat}), net::param_text(name)});
}
OutMessage outcome(Stato_Vittoria v) {
    return make(2, 14, {pack({static_cast<std::uint8_t>(v)})});
}

}  // namespace pig::server::msg
