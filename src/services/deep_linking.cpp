/*
 * Turns opened friend links into linking_by_link requests to the server. Each DeepLinking object
 * subscribes to the receiver in awake, polls it in update and unsubscribes when destroyed.
 * DeepLinkingD checks the two numbers and either sends at once or parks the request in a static
 * list, which the sign-in event empties.
 */
#include "services/deep_linking.hpp"

#include <stdexcept>

#include "account/dati_online.hpp"
#include "log/log.hpp"
#include "protocol/comunicazione.hpp"
#include "services/decimale.hpp"

namespace pig::services {

using pig::log::log_debug;
using pig::log::log_error;
using pig::log::log_info;

void friend_id_auth::goAuth() const {
    log_debug("goAuth");
    // Both texts are parsed before the connection is looked up, so a bad value throws with nothing
    // sent.
    const std::uint64_t id = richiedi_u64(id_friend, "id_friend");
    const std::uint64_t auth = richiedi_u64(link_Auth, "link_Auth");
    auto* c = pig::protocol::Comunicazione::attuale.load();
    if (!c) throw std::logic_error("no server connection for linking_by_link");
    c->linking_by_link(id, auth);
}

void DeepLinking::awake() {
    // The callback holds a handle instead of `this`, so it does nothing once the object is gone.
    // The call is virtual, so a DeepLinkingD gets its own handling.
    const engine::Handle<DeepLinking> self(this);
    iscrizione_ =
        LinkReceiver::Instance().LinkActivated.subscribe([self](const AttivazioneLink& s) {
            if (auto* d = self.get()) d->Instance_LinkActivated(s);
        });
}

void DeepLinking::Instance_LinkActivated(const AttivazioneLink& s) {
    log_debug("link activated: {}", s.url);
}

void DeepLinking::on_destroy() {
    LinkReceiver::Instance().LinkActivated.unsubscribe(iscrizione_);
}

// Several objects may follow the receiver; the receiver is polled once a frame by whichever
// of them runs first (polling an empty queue costs a lock).
void DeepLinking::update() {
    LinkReceiver::Instance().poll();
}

void DeepLinkingD::Instance_LinkActivated(const AttivazioneLink& s) {
    DeepLinking::Instance_LinkActivated(s);
    const auto auth = s.query.find("link_Auth");
    const auto id = s.query.find("id_friend");
    if (auth == s.query.end() || id == s.query.end()) {
        log_info("friend link dropped: no id_friend or link_Auth");
        return;
    }
    // Checked here so that a bad link never stands in the queue in front of good ones.
    if (!decimale_u64(id->second) || !decimale_u64(auth->second)) {
        log_info("friend link dropped: id_friend or link_Auth is not a decimal 64-bit number");
        return;
    }
    const bool connessione = pig::protocol::Comunicazione::attuale.load() != nullptr;
    if (DatiOnline::giocoLoggato == 1 && connessione) {
        // The id goes first, although link_Auth is the first field; both are strings, so a swap
        // would still compile.
        friend_id_auth(id->second, auth->second).goAuth();
        return;
    }
    // Each parked link adds a subscription to the same static function. The first call that
    // succeeds sends the whole list and clears it, and the others find it empty.
    iscrizioni_.push_back(DatiOnline::onLogin.subscribe(DatiOnline_onLogin));
    list_amici_auth.emplace_back(id->second, auth->second);
}

void DeepLinkingD::DatiOnline_onLogin(std::uint64_t) {
    try {
        for (const auto& r : list_amici_auth) r.goAuth();
        // Reached only when every goAuth() has returned; an exception leaves the whole list in
        // place for a later call.
        list_amici_auth.clear();
    } catch (const std::exception& e) {
        log_error("friend link at sign-in: {}", e.what());
    }
}

void DeepLinkingD::reset_class_state() {
    // The tokens are the only way to undo the subscriptions, so they are used before being
    // cleared.
    for (auto t : iscrizioni_) DatiOnline::onLogin.unsubscribe(t);
    iscrizioni_.clear();
    list_amici_auth.clear();
}

}  // namespace pig::services
