// The protocol's vocabulary: every message of both groups and both directions as a schema
// (fields.hpp). Requests are what the client sends; the rest is what the server sends and the
// dispatcher understands. The reference server uses the same schemas the other way round.
//
//   group 1: session, account, friends, invitations, rooms and tournaments
//   group 2: match play
#pragma once

#include "protocol/fields.hpp"
#include "rules/contract.hpp"

namespace pig::protocol {

// The number by which the server knows this game (GiocoNumero of ParametriComunicazione).
inline constexpr std::uint64_t GiocoNumero = 15;

namespace richiesta {  // client to server
using namespace campo;
using logout = Messaggio<1, 5>;
using vuoi_giocare_con = Messaggio<1, 22, U64<1>, Testo<2>>;
using add_channel_id = Messaggio<1, 24, U64<1>, Testo<2>>;
using cambia_stato = Messaggio<1, 25, U64<1>, Byte8<2>>;
using eliminaNickAuto = Messaggio<1, 28>;
using entra_in_scatto = Messaggio<1, 29>;
using esce_da_scatto = Messaggio<1, 30>;
using gioco_numero = Messaggio<1, 31, U64<1>>;
using invita = Messaggio<1, 32, Testo<1>>;  // also abbandona_invita, with "CANCELL"
using lingua = Messaggio<1, 33, Testo<1>>;
using linking_by_link = Messaggio<1, 34, U64<1>, U64<2>>;
using linking_by_name = Messaggio<1, 35, Testo<1>>;
using login_ext = Messaggio<1, 36, Testo<1>>;
using login_id_pin = Messaggio<1, 37, U64<1>, I32<2>>;
using login_guest = Messaggio<1, 38, Testo<1>>;
using signUp = Messaggio<1, 39, Testo<1>>;
using giocare_con = Messaggio<1, 41, U64<1>, Testo<2>, Bool<3>, Testo<4>>;
using remove_channel_id = Messaggio<1, 42, U64<1>, Testo<2>>;
using lascia_partita_iniziata = Messaggio<1, 48>;  // leaving a begun match
using hold = Messaggio<2, 1>;
using roll = Messaggio<2, 2>;
}  // namespace richiesta

inline constexpr std::string_view kAbbandonaInvito = "CANCELL";

namespace gruppo1 {  // server to client
using namespace campo;
using numeroConnessioniAttive = Messaggio<1, 2, I32<1>>;
using numeroGiocatoriScatto = Messaggio<1, 3, I32<1>>;
using GiocareConOk = Messaggio<1, 6, U64<1>, Bool<2>>;
using InvitoNonValido = Messaggio<1, 7, U64<1>, Testo<2>>;
using InvitoValido = Messaggio<1, 8, U64<1>, Testo<2>>;
using LiberoAmico = Messaggio<1, 9, U64<1>>;
// id, name, online, friendship state, free
using ListaAmico = Messaggio<1, 10, U64<1>, Testo<2>, Bool<3>, Byte8<4>, Bool<5>>;
using LoginAmico = Messaggio<1, 11, U64<1>>;
using LogoutAmico = Messaggio<1, 12, U64<1>>;
using login_ok = Messaggio<1, 13, Bool<1>>;
using nomeUtente = Messaggio<1, 16, Testo<1>>;
// id, pin, auth, link_auth
using PutIdPinAuthAuthLink = Messaggio<1, 18, U64<1>, I32<2>, I32<3>, U64<4>>;
using PutNome = Messaggio<1, 19, Testo<1>>;
using OccupatoAmico = Messaggio<1, 20, U64<1>>;
using sign_up_required = Messaggio<1, 21>;
// inviter's id, dato, connessione
using VuoiGiocareCon = Messaggio<1, 22, U64<1>, Testo<2>, Testo<3>>;
using NomeGiaScelto = Messaggio<1, 23>;
using inizia_partita_richiesta = Messaggio<1, 43>;
using end_partita = Messaggio<1, 44>;
using giocatore_abbandona = Messaggio<1, 45, Testo<1>>;
using codice_invito_ok = Messaggio<1, 46, Testo<1>>;
using msg = Messaggio<1, 47, Testo<1>>;
}  // namespace gruppo1

namespace gruppo2 {  // server to client; parameter 1 packs the bytes in the order given
using namespace campo;
using inizia_partita = Messaggio<2, 15>;
using supero = Messaggio<2, 3>;
// seat, start flag
using turno = Messaggio<2, 4, Byte8<1, 0>, Bool<1, 1>>;
// reason, seat; parameter 2 the name
using rimosso = Messaggio<2, 5, Enum<1, 0, Pig::motivo_rimozione>, Byte8<1, 1>, Testo<2>>;
// value, seat
using valore_dado = Messaggio<2, 6, Byte8<1, 0>, Byte8<1, 1>>;
using valore_mano = Messaggio<2, 7, Byte8<1, 0>, Byte8<1, 1>>;
using valore_rotolo_dado1 = Messaggio<2, 8, Byte8<1, 0>, Byte8<1, 1>>;
using valore_totale = Messaggio<2, 9, Byte8<1, 0>, Byte8<1, 1>>;
using valore_azione = Messaggio<2, 10, Enum<1, 0, Pig::Azione>, Byte8<1, 1>>;
// seat, points, abandoned flag, position; parameter 2 the name
using punti_giocatore_finale =
    Messaggio<2, 11, Byte8<1, 0>, Byte8<1, 1>, Bool<1, 2>, Byte8<1, 3>, Testo<2>>;
using tuo_turno_di_gioco = Messaggio<2, 12, Byte8<1, 0>>;
// seat; parameter 2 the name
using giocatore_f = Messaggio<2, 13, Byte8<1, 0>, Testo<2>>;
using risultato1 = Messaggio<2, 14, Enum<1, 0, Stato_Vittoria>>;
}  // namespace gruppo2

// One row of a dispatch table: the code, the operation it reaches, the description of its
// decoded values, and the handling on the protocol object C.
template <class C>
struct Instradamento {
    Byte codice;
    std::string_view nome;
    std::string (*descrivi)(const Parametri&);
    void (*gestisci)(C&, const Parametri&);
};

// "1,2 numeroConnessioniAttive 5": a server message as the dispatch tables see it, for tools.
// Unknown commands give "(ignored)" and their parameters in hex; a parameter the handling
// would stop at is named.
std::string descrivi_messaggio(const Bytes& cmd, const Parametri& params);

}  // namespace pig::protocol
