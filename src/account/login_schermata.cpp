/*
 * Links the sign-in base to the protocol object. start() fills the callbacks of the base found in
 * questoBase, so that base must have started earlier. Its login callback starts a routine that
 * waits until the connection can send, then passes the external token on. The callbacks hold a
 * handle to this screen and do nothing once it yields null.
 */
#include "account/login_schermata.hpp"

#include "account/dati_online.hpp"
#include "account/login_schermata_base.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "net/connection.hpp"
#include "protocol/comunicazione.hpp"
#include "session/parametri_comunicazione_base.hpp"

using pig::log::log_error;
using pig::log::log_info;
using pig::protocol::Comunicazione;

namespace pig::account {

bool pronto_a_inviare() {
    return TieniConnessione::Connessione::pronto_a_inviare.load();
}

void rimuovi_canale_push(std::uint64_t id_schermata) {
    Comunicazione* c = Comunicazione::attuale.load();
    // The screen's id only decides whether to send; the request itself carries DatiOnline::id.
    if (id_schermata == 0 || !c || !engine::settings().has_key(kChiavePushToken)) return;
    c->remove_channel_id(DatiOnline::id, engine::settings().get_string(kChiavePushToken));
}

void LoginSchermata::start() {
    questo = static_cast<engine::Behaviour*>(this);
    LoginSchermataBase* base = LoginSchermataBase::questoBase.get();
    if (!base) {
        log_error("sign-in screen: no sign-in base started before it");
        return;
    }
    const engine::Handle<engine::Behaviour> self(static_cast<engine::Behaviour*>(this));
    base->attendereLogin = [self] {
        if (auto* s = static_cast<LoginSchermata*>(self.get()))
            if (auto* p = s->parametriBase.get()) p->attenderelogin();
    };
    base->login = [self](const std::string& t) {
        if (auto* s = static_cast<LoginSchermata*>(self.get())) s->login(t);
    };
    base->loginNo = [self] {
        if (auto* s = static_cast<LoginSchermata*>(self.get())) s->login_no();
    };
    // The token is kept so that on_destroy() can remove just this handler.
    canale_ = base->signOut.subscribe([self] {
        if (auto* s = static_cast<LoginSchermata*>(self.get())) rimuovi_canale_push(s->id);
    });
}

void LoginSchermata::on_destroy() {
    if (LoginSchermataBase* base = LoginSchermataBase::questoBase.get())
        base->signOut.unsubscribe(canale_);
}

void LoginSchermata::login(const std::string& ext_id) {
    start_routine(login_ye(ext_id));
}

// Takes the text by value: the routine outlives the call to login(), whose reference may be gone
// when the wait ends.
engine::Routine LoginSchermata::login_ye(std::string ext_id) {
    co_await engine::next_frame();
    co_await engine::wait_until{[] { return pronto_a_inviare(); }};
    log_info("ext: ");
    Comunicazione* c = Comunicazione::attuale.load();
    // The wait above covers only the connection, so the protocol object needs its own check.
    if (!c) {
        log_error("sign-in: no protocol object, the token is not sent");
        co_return;
    }
    c->login_comune();
    c->login_ext(ext_id);
}

void LoginSchermata::login_no() {
    if (auto* p = parametriBase.get()) p->no_login();
}

void LoginSchermata::testOk(const std::string&) {
    // The callback is empty until a screen's start() has set it, and calling an empty
    // std::function throws.
    if (LoginSchermataBase* base = LoginSchermataBase::questoBase.get())
        if (base->attendereLogin) base->attendereLogin();
}

}  // namespace pig::account
