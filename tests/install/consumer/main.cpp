// Builds against the installed package the way an engine integration would.
#include "engine/engine.hpp"
#include "rules/contract.hpp"
#include "screen_actions/variabili_globali.hpp"

int main() {
    pig::engine::Engine e;
    auto& g = e.create_object("g");
    auto& lista = g.add<ElencoAnimazioni>();
    g.add<VariabiliGlobali>().elencoGlobale = &lista;
    int ran = 0;
    VariabiliGlobaliBase::accoda<AzionePersonalizzata>().Set([&] { ++ran; });
    e.step(0.016f);
    const Pig::Punti_Giocatore p(1, "cmp1", 0, false, 2);
    return ran == 1 && p.ToString() == "2°cmp1 0pt" ? 0 : 1;
}
