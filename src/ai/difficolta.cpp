/*
 * Stores the difficulty as an integer setting and builds the matching computer player; standard
 * exceptions from the store are logged here and do not reach the caller.
 */
#include "ai/difficolta.hpp"

#include <exception>

#include "ai/ai_pig_new.hpp"
#include "ai/expert.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"

namespace Pig {

Difficolta difficolta_salvata() {
    try {
        const auto v = pig::engine::settings().find_int(std::string(chiave_difficolta));
        // A missing value, 0 or an unknown number such as 7 falls through to normale.
        if (v && *v == static_cast<std::int32_t>(Difficolta::esperto)) return Difficolta::esperto;
    } catch (const std::exception& e) {
        pig::log::log_error("difficulty not read: {}", e.what());
    }
    return Difficolta::normale;
}

void salva_difficolta(Difficolta d) {
    try {
        pig::engine::settings().set_int(std::string(chiave_difficolta),
                                        static_cast<std::int32_t>(d));
        pig::engine::settings().save();
    } catch (const std::exception& e) {
        pig::log::log_error("difficulty not stored: {}", e.what());
    }
}

std::unique_ptr<AiPigBase> crea_avversario(Difficolta d, std::string nome,
                                           pig::engine::Handle<pig::engine::Behaviour> monoB) {
    // No policy is passed, so Expert uses the standard table; if nothing has asked for it yet, it
    // is solved during this call.
    if (d == Difficolta::esperto) return std::make_unique<Expert>(std::move(nome), monoB);
    return std::make_unique<AiPigNew>(std::move(nome), monoB);
}

}  // namespace Pig
