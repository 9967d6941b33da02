/*
 * Forwards the virtual calls of the protocol's interfaces one to one to the static functions of
 * DatiOnline and Navigazione. Each instance() builds its object on the first call, and C++ runs
 * that initialisation once even if threads arrive together.
 */
#include "account/adapters.hpp"

#include "account/dati_online.hpp"
#include "account/navigazione.hpp"

namespace pig::account {

void ProtocolIdentity::set_nome_utente(const std::string& nome) {
    DatiOnline::nome_utente = nome;
}
void ProtocolIdentity::salva() {
    DatiOnline::salva();
}
void ProtocolIdentity::riconnettiti() {
    DatiOnline::riconnettiti();
}
void ProtocolIdentity::logout() {
    DatiOnline::logout();
}
ProtocolIdentity& ProtocolIdentity::instance() {
    static ProtocolIdentity i;
    return i;
}

void ProtocolNavigation::vaiAPrima() {
    Navigazione::vaiAPrima();
}
void ProtocolNavigation::multi() {
    Navigazione::multi();
}
ProtocolNavigation& ProtocolNavigation::instance() {
    static ProtocolNavigation i;
    return i;
}

}  // namespace pig::account
