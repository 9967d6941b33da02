/*
 * Builds the server's outgoing messages from the protocol catalogue's types. Each function picks
 * one schema and passes its values through make, which takes the group, the code and the encoding
 * from that same type. Nothing is sent or remembered here: the caller receives an OutMessage by
 * value and decides who gets it.
 */
#include "messages.hpp"

#include "protocol/catalogue.hpp"

namespace pig::server::msg {
namespace {

namespace g1 = pig::protocol::gruppo1;
namespace g2 = pig::protocol::gruppo2;

// The catalogue's schema of a server message, filled the other way round.
template <class M, class... A>
OutMessage make(const A&... values) {
    // The values are handed to scrivi in the order given. Two neighbours of the same type can be
    // swapped without a compile error, so check the order against the schema when changing a call.
    return OutMessage{M::gruppo, M::codice, M::scrivi(values...)};
}

}  // namespace

OutMessage connected_count(std::int32_t n) {
    return make<g1::numeroConnessioniAttive>(n);
}
OutMessage scatto_count(std::int32_t n) {
    return make<g1::numeroGiocatoriScatto>(n);
}
OutMessage friend_answered(std::uint64_t id, bool ok) {
    return make<g1::GiocareConOk>(id, ok);
}
OutMessage friend_free(std::uint64_t id) {
    return make<g1::LiberoAmico>(id);
}
OutMessage friend_entry(std::uint64_t id, std::string_view name, bool online, FriendState state,
                        bool free) {
    // The state goes out as its underlying number in one byte, so renumbering the FriendState
    // enumerators changes what the client receives.
    return make<g1::ListaAmico>(id, std::string(name), online, static_cast<std::uint8_t>(state),
                                free);
}
OutMessage friend_online(std::uint64_t id) {
    return make<g1::LoginAmico>(id);
}
OutMessage friend_offline(std::uint64_t id) {
    return make<g1::LogoutAmico>(id);
}
OutMessage sign_in_result(bool ok) {
    return make<g1::login_ok>(ok);
}
OutMessage user_name(std::string_view name) {
    return make<g1::nomeUtente>(std::string(name));
}
OutMessage account(std::uint64_t id, std::int32_t pin, std::int32_t auth, std::uint64_t link_code) {
    // The pin and auth values are both 32-bit integers; keep the pin first.
    return make<g1::PutIdPinAuthAuthLink>(id, pin, auth, link_code);
}
OutMessage put_name(std::string_view name) {
    return make<g1::PutNome>(std::string(name));
}
OutMessage friend_busy(std::uint64_t id) {
    return make<g1::OccupatoAmico>(id);
}
OutMessage sign_up_required() {
    // A message without values: its group and code are all it has to say.
    return make<g1::sign_up_required>();
}
OutMessage play_request(std::uint64_t inviter, std::string_view dato,
                        std::string_view connessione) {
    return make<g1::VuoiGiocareCon>(inviter, std::string(dato), std::string(connessione));
}
OutMessage name_taken() {
    return make<g1::NomeGiaScelto>();
}
OutMessage match_starts() {
    return make<g1::inizia_partita_richiesta>();
}
OutMessage invitation_code(std::string_view code) {
    return make<g1::codice_invito_ok>(std::string(code));
}
OutMessage text(std::string_view message) {
    return make<g1::msg>(std::string(message));
}

OutMessage admitted() {
    return make<g2::inizia_partita>();
}
OutMessage lead_taken() {
    return make<g2::supero>();
}
OutMessage turn(std::uint8_t seat, bool start) {
    // The seat comes first here, while the dice and total messages below put it second.
    return make<g2::turno>(seat, start);
}
OutMessage removed(Pig::motivo_rimozione why, std::uint8_t seat, std::string_view name) {
    // The seat goes before the name, the reverse of the order in which the engine's rimosso
    // callback supplies them.
    return make<g2::rimosso>(why, seat, std::string(name));
}
OutMessage die(std::uint8_t value, std::uint8_t seat) {
    // Value, then seat: a 5 thrown by seat 1 is passed as 5, 1. Both are single bytes, so the
    // compiler would accept them reversed.
    return make<g2::valore_dado>(value, seat);
}
OutMessage turn_total(std::uint8_t total, std::uint8_t seat) {
    return make<g2::valore_mano>(total, seat);
}
OutMessage rolling_face(std::uint8_t face, std::uint8_t seat) {
    return make<g2::valore_rotolo_dado1>(face, seat);
}
OutMessage running_total(std::uint8_t total, std::uint8_t seat) {
    return make<g2::valore_totale>(total, seat);
}
OutMessage action(Pig::Azione a, std::uint8_t seat) {
    return make<g2::valore_azione>(a, seat);
}
OutMessage ranking_line(const Pig::Punti_Giocatore& l) {
    // This argument list fixes the order of the fields sent, so it has to follow the schema even
    // if the members of Punti_Giocatore are rearranged.
    return make<g2::punti_giocatore_finale>(l.turno, l.punti, l.abbandonato, l.posizione, l.nome);
}
OutMessage own_seat(std::uint8_t seat) {
    return make<g2::tuo_turno_di_gioco>(seat);
}
OutMessage contestant(std::uint8_t seat, std::string_view name) {
    return make<g2::giocatore_f>(seat, std::string(name));
}
OutMessage outcome(Stato_Vittoria v) {
    return make<g2::risultato1>(v);
}

}  // namespace pig::server::msg
