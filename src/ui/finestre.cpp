/*
 * Runs three windows that store the caller's callbacks, show themselves, and call the matching
 * callback when a button is pressed before hiding. The first two close the caller's other windows
 * and queue their own appearance on an action list; the third appears at once. Hiding does not
 * clear the callbacks.
 */
#include "ui/finestre.hpp"

#include <stdexcept>

#include "log/log.hpp"

using pig::log::log_error;

namespace {
// Calling an empty std::function throws std::bad_function_call, so a callback that was not given
// is skipped.
void chiama(const std::function<void()>& f) {
    if (f) f();
}
}  // namespace

// --- RichiestaConferma ---

void RichiestaConferma::visualizzaFinestraConferma(SendOk sendOk, SendAnnulla sendAnnulla,
                                                   std::function<void()> chiudiFinestre,
                                                   ElencoAnimazioni& elenco,
                                                   const std::string& messaggio) {
    ok_finestra_conferma = std::move(sendOk);
    cancel_finestra_conferma = std::move(sendAnnulla);
    // The other windows close and the label changes during this call, while the window itself is
    // only queued below. The message is therefore in place before the window appears.
    chiama(chiudiFinestre);
    if (auto* l = text.get()) l->text = messaggio;
    elenco.crea_animazione<SetActive>(elenco.game_object()).set(&game_object(), true);
}

void RichiestaConferma::confermaOK() {
    // The callback runs while the window is still shown. If it throws, the next line is not
    // reached.
    chiama(ok_finestra_conferma);
    chiudiFinestra();
}

void RichiestaConferma::confermaAnnulla() {
    chiama(cancel_finestra_conferma);
    chiudiFinestra();
}

void RichiestaConferma::chiudiFinestra() {
    game_object().set_active(false);
}

// --- RichiestaNome ---

void RichiestaNome::visualizzaFinestraSceltaNome(SendNome sendNome, SendAnnulla sendAnnulla,
                                                 std::function<void()> chiudiFinestre,
                                                 ElencoAnimazioni& elenco) {
    ok_finestra_nome = std::move(sendNome);
    cancel_finestra_nome = std::move(sendAnnulla);
    chiama(chiudiFinestre);
    // The wait is queued before the show action, so the list spends 0.4 seconds on it first.
    elenco.crea_animazione<Attesa>(elenco.game_object()).secondi = kAttesaApertura;
    elenco.crea_animazione<SetActive>(elenco.game_object()).set(&game_object(), true);
}

void RichiestaNome::sceltaNomeOK() {
    // GetNome() returns a copy taken before the callback runs, so changes to the field during the
    // callback do not alter the name passed. If it throws for lack of a field, neither the
    // callback nor the hiding happens.
    const std::string nome = GetNome();
    if (ok_finestra_nome) ok_finestra_nome(nome);
    chiudiFinestra();
}

void RichiestaNome::sceltaNomeAnnulla() {
    chiama(cancel_finestra_nome);
    chiudiFinestra();
}

std::string RichiestaNome::GetNome() const {
    const auto* campo = nome_utente_input.get();
    if (!campo) throw std::logic_error("the name window has no input field");
    return campo->text;
}

void RichiestaNome::settaNome(const std::string& nome) {
    auto* campo = nome_utente_input.get();
    // A missing field is an error here, whereas visualizzaFinestraConferma() just skips a missing
    // label.
    if (!campo) throw std::logic_error("the name window has no input field");
    campo->text = nome;
}

void RichiestaNome::chiudiFinestra() {
    game_object().set_active(false);
}

// --- RichiestaNomeUtente ---

void RichiestaNomeUtente::show(std::function<void(const std::string&)> ok,
                               std::function<void()> no) {
    azioneOK = std::move(ok);
    azioneNO = std::move(no);
    game_object().set_active(true);
}

void RichiestaNomeUtente::unshow() {
    game_object().set_active(false);
}

void RichiestaNomeUtente::onOK() {
    try {
        const auto* campo = nome.get();
        // Thrown inside the try, so the handler below logs it: azioneOK is not called, but the
        // window still hides.
        if (!campo) throw std::logic_error("the user-name window has no input field");
        if (azioneOK) azioneOK(campo->text);
    } catch (const std::exception& e) {
        log_error("user-name window: {}", e.what());
    } catch (...) {
        // Catches what does not derive from std::exception; without this branch such an error
        // would skip unshow().
        log_error("user-name window: the callback failed");
    }
    // Reached after success and after both handlers, since neither rethrows.
    unshow();
}

void RichiestaNomeUtente::OnNO() {
    try {
        chiama(azioneNO);
    } catch (const std::exception& e) {
        log_error("user-name window: {}", e.what());
    } catch (...) {
        log_error("user-name window: the callback failed");
    }
    unshow();
}
