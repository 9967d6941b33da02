// A headless engine whose scenes 0 to 8 only record that they were loaded, an in-memory
// settings store, clean class-wide state, and the program's protocol object on a port where no
// server listens: it is never stepped unless a test asks, so every request it is given stays in
// its resend list, where `richieste()` reads it back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account/adapters.hpp"
#include "account/class_state.hpp"
#include "account/dati_online.hpp"
#include "engine/engine.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "net/bytes.hpp"
#include "net/message.hpp"
#include "protocol/comunicazione.hpp"
#include "protocol/headless.hpp"
#include "texts/class_state.hpp"
#include "texts/opzioni.hpp"

namespace account_test {

using namespace pig::engine;
using pig::protocol::Comunicazione;
using TieniConnessione::Connessione;

constexpr float kFrame = 1.0f / 60.0f;

// The live session controller as the identity store sees it.
class Sessione : public pig::protocol::HeadlessSession {
  public:
    bool su_multiplayer = false;
    bool su_sceltaBase = false;
    int finestre_guest = 0;
    bool multiplayer() const override { return su_multiplayer; }
    bool sceltaBase() const override { return su_sceltaBase; }
    void login_guest() override { ++finestre_guest; }
};

// Little-endian hex as the wire carries it, for writing the expected requests by hand.
inline std::string hex_u64(std::uint64_t v) {
    pig::net::Bytes b;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<pig::net::Byte>(v >> (8 * i)));
    return pig::net::to_hex(b);
}
inline std::string hex_i32(std::int32_t v) {
    pig::net::Bytes b;
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<pig::net::Byte>(u >> (8 * i)));
    return pig::net::to_hex(b);
}
inline std::string hex_testo(const std::string& ascii) {  // UTF-16LE of plain ASCII
    pig::net::Bytes b;
    for (char c : ascii) {
        b.push_back(static_cast<pig::net::Byte>(c));
        b.push_back(0);
    }
    return pig::net::to_hex(b);
}

// One request as "command: parameter, parameter".
inline std::string richiesta(const std::string& cmd, const std::vector<std::string>& params = {}) {
    std::string s = cmd + ":";
    for (std::size_t i = 0; i < params.size(); ++i) s += (i ? ", " : " ") + params[i];
    return s;
}
inline const std::string kLingua = richiesta("01 21", {hex_testo("ITALIANO")});
inline const std::string kGiocoNumero = richiesta("01 1F", {hex_u64(15)});
inline std::string login_id_pin(std::uint64_t id, std::int32_t pin) {
    return richiesta("01 25", {hex_u64(id), hex_i32(pin)});
}
inline std::string login_guest(const std::string& nome) {
    return richiesta("01 26", {hex_testo(nome)});
}
using Richieste = std::vector<std::string>;

class AccountFixture : public ::testing::Test {
  protected:
    AccountFixture() {
        pig::log::log_quiet();
        pulisci();
        pig::log::set_log_capture([this](pig::log::LogLevel l, std::string_view line) {
            (l == pig::log::LogLevel::error ? errori : info).emplace_back(line);
        });
        for (int i = 0; i <= 8; ++i)
            engine.register_scene(i, "scena" + std::to_string(i),
                                  [this, i](Engine&) { scene.push_back(i); });
        comm = std::make_unique<Comunicazione>("127.0.0.1", 1);
        pig::protocol::attach(*comm,
                              {&sessione, nullptr, &pig::account::ProtocolIdentity::instance(),
                               &pig::account::ProtocolNavigation::instance(), &opzioni});
        Comunicazione::attuale = comm.get();
    }
    ~AccountFixture() override {
        Comunicazione::attuale = nullptr;
        engine.clear();
        comm.reset();
        pig::log::set_log_capture({});
        pulisci();
    }
    static void pulisci() {
        pig::texts::reset_class_state();
        pig::account::reset_class_state();
        Connessione::reset_class_state();
        install_settings(std::make_unique<MemorySettingsStore>());
    }

    void frames(int n) { engine.run_frames(static_cast<std::uint64_t>(n), kFrame); }

    // The store's screen object, configured before it is created.
    DatiOnline& crea_store(bool nonPrima = false, OpzioniBase* opzioni_base = nullptr) {
        auto& o = engine.create_object("DatiOnline");
        o.set_active(false);
        auto& d = o.add<DatiOnline>(opzioni_base, nonPrima);
        o.set_active(true);
        return d;
    }

    // The requests queued on the protocol object since it was made, oldest first.
    Richieste richieste() const {
        Richieste out;
        for (const auto& e : comm->resend_list()) {
            const auto p = pig::net::parse_client_payload(e.dato.dato);
            std::vector<std::string> params;
            for (std::size_t k = 1; k < p.message.params.size(); ++k)
                params.push_back(pig::net::to_hex(p.message.params[k]));
            out.push_back(richiesta(pig::net::to_hex(p.message.command), params));
        }
        return out;
    }

    bool logged(const std::vector<std::string>& lines, const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> errori;
    std::vector<std::string> info;
    std::vector<int> scene;  // scenes loaded, in order
    Sessione sessione;
    pig::protocol::FixedLanguage opzioni{"ITALIANO"};
    Engine engine;
    std::unique_ptr<Comunicazione> comm;
};

}  // namespace account_test
