/*
 * Builds a one-line text for a message: the command bytes joined by commas, then the name and
 * decoded values from its group's table. A command with no describing row gets its raw parameters
 * in hex instead.
 */
#include <string>

#include "protocol/catalogue.hpp"
#include "protocol/comunicazione.hpp"

namespace pig::protocol {

namespace {
// The returned pointer outlives the by-value parameter, so Table must be a view over rows that
// live longer.
template <class Table>
const auto* find_row(Table table, Byte code) {
    for (const auto& r : table) {
        if (r.codice == code) return &r;
    }
    // The cast gives both returns one deducible type; decltype never evaluates table[0], so an
    // empty table is fine.
    return static_cast<decltype(&table[0])>(nullptr);
}
}  // namespace

std::string descrivi_messaggio(const Bytes& cmd, const Parametri& params) {
    std::string head;
    for (std::size_t i = 0; i < cmd.size(); ++i) {
        if (i) head += ',';
        head += std::to_string(cmd[i]);
    }
    std::string_view nome;
    std::string (*descrivi)(const Parametri&) = nullptr;
    if (cmd.size() == 2 && cmd[0] == 1) {
        if (const auto* r = find_row(ComunicazioneBase::tabella_gruppo1(), cmd[1])) {
            nome = r->nome;
            descrivi = r->descrivi;
        }
    } else if (cmd.size() == 2 && cmd[0] == 2) {
        if (const auto* r = find_row(Comunicazione::tabella_gruppo2(), cmd[1])) {
            nome = r->nome;
            descrivi = r->descrivi;
        }
    }
    std::string out = head.empty() ? "-" : head;
    if (!descrivi) {
        out += " (ignored)";
        // Starts at 1 because fields number their parameters from 1.
        for (std::size_t k = 1; k < params.size(); ++k) {
            out += " [";
            out += net::to_hex(params[k]);
            out += ']';
        }
        return out;
    }
    out += ' ';
    out += nome;
    // A short parameter throws before any value is formatted, so the name is followed by the
    // reason alone.
    try {
        std::string values = descrivi(params);
        if (!values.empty()) {
            out += ' ';
            out += values;
        }
    } catch (const std::exception& e) {
        out += " (stops: ";
        out += e.what();
        out += ')';
    }
    return out;
}

}  // namespace pig::protocol
