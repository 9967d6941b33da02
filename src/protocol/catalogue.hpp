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

// A list of schemas, walked at compile time (the request tables derive from it).
template <class... M>
struct Elenco {};
template <class... A, class... B>
Elenco<A..., B...> operator+(Elenco<A...>, Elenco<B...>);

// Requests, client to server. Each is its schema with the name the game calls it by (the
// operation of ComunicazioneBase, pig-cli's word) and one word per field for usage lines. Group
// 2 holds the match commands. The server's handler table and pig-cli's parsing follow from the
// lists at the end.
namespace richiesta {
using namespace campo;

struct logout : Messaggio<1, 5> {
    static constexpr std::string_view nome = "logout";
    static constexpr std::array<std::string_view, arieta> parole{};
};

struct vuoi_giocare_con : Messaggio<1, 22, U64<1>, Testo<2>> {
    static constexpr std::string_view nome = "vuoi_giocare_con";
    static constexpr std::array<std::string_view, arieta> parole{"ID", "DATO"};
};

struct add_channel_id : Messaggio<1, 24, U64<1>, Testo<2>> {
    static constexpr std::string_view nome = "add_channel_id";
    static constexpr std::array<std::string_view, arieta> parole{"ID", "TOKEN"};
};

struct cambia_stato : Messaggio<1, 25, U64<1>, Byte8<2>> {
    static constexpr std::string_view nome = "cambia_stato";
    static constexpr std::array<std::string_view, arieta> parole{"ID", "STATO"};
};

struct eliminaNickAuto : Messaggio<1, 28> {
    static constexpr std::string_view nome = "eliminaNickAuto";
    static constexpr std::array<std::string_view, arieta> parole{};
};

struct entra_in_scatto : Messaggio<1, 29> {
    static constexpr std::string_view nome = "entra_in_scatto";
    static constexpr std::array<std::string_view, arieta> parole{};
};

struct esce_da_scatto : Messaggio<1, 30> {
    static constexpr std::string_view nome = "esce_da_scatto";
    static constexpr std::array<std::string_view, arieta> parole{};
};

struct gioco_numero : Messaggio<1, 31, U64<1>> {
    static constexpr std::string_view nome = "gioco_numero";
    static constexpr std::array<std::string_view, arieta> parole{"NUMBER"};
};

// Also abbandona_invita, with the text "CANCELL".
struct invita : Messaggio<1, 32, Testo<1>> {
    static constexpr std::string_view nome = "invita";
    static constexpr std::array<std::string_view, arieta> parole{"TEXT"};
};

struct lingua : Messaggio<1, 33, Testo<1>> {
    static constexpr std::string_view nome = "lingua";
    static constexpr std::array<std::string_view, arieta> parole{"LANGUAGE"};
};

struct linking_by_link : Messaggio<1, 34, U64<1>, U64<2>> {
    static constexpr std::string_view nome = "linking_by_link";
    static constexpr std::array<std::string_view, arieta> parole{"ID", "LINK_AUTH"};
};

struct linking_by_name : Messaggio<1, 35, Testo<1>> {
    static constexpr std::string_view nome = "linking_by_name";
    static constexpr std::array<std::string_view, arieta> parole{"NAME"};
};

struct login_ext : Messaggio<1, 36, Testo<1>> {
    static constexpr std::string_view nome = "login_ext";
    static constexpr std::array<std::string_view, arieta> parole{"TOKEN"};
};

struct login_id_pin : Messaggio<1, 37, U64<1>, I32<2>> {
    static constexpr std::string_view nome = "login_id_pin";
    static constexpr std::array<std::string_view, arieta> parole{"ID", "PIN"};
};

struct login_guest : Messaggio<1, 38, Testo<1>> {
    static constexpr std::string_view nome = "login_guest";
    static constexpr std::array<std::string_view, arieta> parole{"NAME"};
    // Nothing is sent for an empty name.
    static bool da_inviare(const std::string& nome) { return !nome.empty(); }
};

struct signUp : Messaggio<1, 39, Testo<1>> {
    static constexpr std::string_view nome = "signUp";
    static constexpr std::array<std::string_view, arieta> parole{"NAME"};
};

struct giocare_con : Messaggio<1, 41, U64<1>, Testo<2>, Bool<3>, Testo<4>> {
    static constexpr std::string_view nome = "giocare_con";
    static constexpr std::array<std::string_view, arieta> parole{"ID", "DATO", "OK", "CONNESSIONE"};
};

struct remove_channel_id : Messaggio<1, 42, U64<1>, Testo<2>> {
    static constexpr std::string_view nome = "remove_channel_id";
    static constexpr std::array<std::string_view, arieta> parole{"ID", "TOKEN"};
};

// Leaving a begun match (the session controller has no operation of its own for it).
struct lascia_partita_iniziata : Messaggio<1, 48> {
    static constexpr std::string_view nome = "lascia_partita_iniziata";
    static constexpr std::array<std::string_view, arieta> parole{};
};

struct hold : Messaggio<2, 1> {
    static constexpr std::string_view nome = "hold";
    static constexpr std::array<std::string_view, arieta> parole{};
};

struct roll : Messaggio<2, 2> {
    static constexpr std::string_view nome = "roll";
    static constexpr std::array<std::string_view, arieta> parole{};
};

// The requests of ComunicazioneBase, in the order of its operations.
using DellaSessione =
    Elenco<logout, vuoi_giocare_con, add_channel_id, cambia_stato, eliminaNickAuto, entra_in_scatto,
           esce_da_scatto, gioco_numero, invita, lingua, linking_by_link, linking_by_name,
           login_ext, login_id_pin, login_guest, signUp, giocare_con, remove_channel_id,
           lascia_partita_iniziata>;
// The match commands of an online match's command handle.
using DellaPartita = Elenco<hold, roll>;
// Every request: what the server's handler table is built from.
using Tutte = decltype(DellaSessione{} + DellaPartita{});

}  // namespace richiesta

namespace detail {
template <class R>
constexpr bool richiesta_ben_formata() {
    for (auto p : R::parole) {
        if (p.empty()) return false;
    }
    return !R::nome.empty();
}
template <class... R>
constexpr bool ben_formate(Elenco<R...>) {
    return (richiesta_ben_formata<R>() && ...);
}
template <class... R>
constexpr bool senza_doppioni(Elenco<R...>) {
    constexpr std::array<int, sizeof...(R)> chiavi{(R::gruppo * 256 + R::codice)...};
    constexpr std::array<std::string_view, sizeof...(R)> nomi{R::nome...};
    for (std::size_t i = 0; i < chiavi.size(); ++i) {
        for (std::size_t j = i + 1; j < chiavi.size(); ++j) {
            if (chiavi[i] == chiavi[j] || nomi[i] == nomi[j]) return false;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::ben_formate(richiesta::Tutte{}), "a request without its name or words");
static_assert(detail::senza_doppioni(richiesta::Tutte{}), "two requests share a command or name");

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
