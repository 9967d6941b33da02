/*
 * Reports a screen's life and named events to the installed analytics service, and holds the two
 * process-wide objects behind that: the service pointer and the generator of anonymous ids. On
 * awake the id is settled and stored, the service is configured with it, and the login event goes
 * out before "entrato". Events pass two checks, the firebaseInitialized flag and a null test of
 * the service, and are dropped silently when either fails.
 */
#include "services/analitics.hpp"

#include <exception>
#include <mutex>
#include <random>

#include "engine/settings.hpp"
#include "log/log.hpp"

namespace pig::services {

namespace {
std::unique_ptr<AnalyticsService>& live_service() {
    static std::unique_ptr<AnalyticsService> s;
    return s;
}

struct Generatore {
    std::optional<std::mt19937_64> g;
};
Generatore& generatore() {
    static Generatore g;
    return g;
}
}  // namespace

AnalyticsService* AnalyticsService::current() {
    return live_service().get();
}

void AnalyticsService::install(std::unique_ptr<AnalyticsService> service) {
    // The former service is destroyed here, so a pointer taken from current() must not be kept
    // across an install. A null argument leaves no service.
    live_service() = std::move(service);
}

void Analitics::semina(std::uint64_t seed) {
    generatore().g.emplace(seed);
}

void Analitics::reset() {
    generatore().g.reset();
}

std::string Analitics::id_anonimo() {
    auto& g = generatore().g;
    // Seeds only while the optional is empty; after semina() or an earlier call the sequence
    // simply continues.
    if (!g) {
        std::random_device rd;
        g.emplace((std::uint64_t{rd()} << 32) | rd());
    }
    std::uniform_int_distribution<std::int32_t> d(0, 2147483646);
    return "*" + std::to_string(d(*g));
}

void Analitics::awake() {
    try {
        id = engine::settings().get_string("id");
    } catch (const std::exception& e) {
        log::log_error("analytics: cannot read the player's id: {}", e.what());
        id.clear();
    }
    // The identity store writes "0" for a player without an account: no online id either.
    if (id.empty() || id == "0") id = id_anonimo();
    engine::settings().set_string("idStat", id);
    InitializeFirebase();
    if (auto* s = AnalyticsService::current()) s->check_dependencies([](bool) {});
    memorizzaEvento("entrato", Parametri{{"nome_finestra", schermata_nome}});
}

void Analitics::on_destroy() {
    if (firebaseInitialized)
        memorizzaEvento("uscito", Parametri{{"nome_finestra", schermata_nome}});
}

void Analitics::InitializeFirebase() {
    if (auto* s = AnalyticsService::current()) {
        s->set_collection_enabled(true);
        s->set_user_property(s->sign_up_method_property(), "Google");
        s->set_user_id(id);
        s->set_session_timeout(std::chrono::minutes(30));
    }
    // Set even without a service, since it records that set-up has run. It must come before
    // AnalyticsLogin(), which returns at once while it is false.
    firebaseInitialized = true;
    AnalyticsLogin();
}

void Analitics::AnalyticsLogin() {
    if (!firebaseInitialized) return;
    if (auto* s = AnalyticsService::current()) s->log_event(s->login_event_name(), {});
}

void Analitics::memorizzaEvento(const std::string& nome,
                                const std::optional<Parametri>& parameters) {
    if (!firebaseInitialized) return;
    if (auto* s = AnalyticsService::current()) s->log_event(nome, parameters.value_or(Parametri{}));
}

void Analitics::memorizzaEventoFinestra(const std::string& nome,
                                        const std::optional<Parametri>& parameters) {
    memorizzaEvento(schermata_nome + "_" + nome, parameters);
}

}  // namespace pig::services
