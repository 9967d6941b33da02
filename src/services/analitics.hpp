// A screen's analytics: reports "entrato" when the screen's object is created and "uscito" when
// it is destroyed, named events on request, and gives the service a user id: the player's
// online id ("id" in the settings store) or, without one (empty or "0"), an anonymous "*" + a
// number drawn uniformly from [0, 2147483647). The id in use is stored under "idStat".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/game_object.hpp"
#include "services/analytics_service.hpp"

namespace pig::services {

class Analitics : public engine::Behaviour {
  public:
    using Parametri = AnalyticsService::Parametri;

    bool firebaseInitialized = false;
    std::string id;
    std::string schermata_nome;

    // Event `nome` with the parameters in order (none when absent); dropped before set-up.
    void memorizzaEvento(const std::string& nome, const std::optional<Parametri>& parameters);
    // The same, named schermata_nome + "_" + nome.
    void memorizzaEventoFinestra(const std::string& nome,
                                 const std::optional<Parametri>& parameters);
    bool firebaseReady() const { return firebaseInitialized; }
    void InitializeFirebase();
    void AnalyticsLogin();

    // An anonymous id from the process's generator, seeded once (from the system's random
    // source unless semina() came first).
    static std::string id_anonimo();
    static void semina(std::uint64_t seed);
    static void reset();

  protected:
    void awake() override;
    void on_destroy() override;
};

}  // namespace pig::services
