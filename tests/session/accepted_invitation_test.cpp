// A friend's invitation accepted from a push notification: its in-app copy, which the server
// also sends, does not ask the player again on the match screen; other invitations still do.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "services/inviti_accettati.hpp"

namespace session_test {
namespace {

using pig::services::InvitiAccettati;

struct CasoInvito {
    const char* nome;
    std::string dato;  // of the in-app request; "0" was accepted from the notification
    std::vector<std::string> dopo_ok;
};

class InvitoGiaAccettato : public SessionFixture,
                           public ::testing::WithParamInterface<CasoInvito> {
  protected:
    ~InvitoGiaAccettato() override { InvitiAccettati::reset(); }
};

TEST_P(InvitoGiaAccettato, AsksOnlyForInvitationsNotYetAccepted) {
    avvia();
    ListaAmici::aggiungiAmico(42, "Bea", true, Stato::attivo, true);
    InvitiAccettati::segna(42, "0");
    pc->VuoiGiocareCon(42, GetParam().dato, "tok");
    seconds(1);
    pc->finestraConferma->confermaOK();
    EXPECT_EQ(comandi(), GetParam().dopo_ok);
}

INSTANTIATE_TEST_SUITE_P(Invito, InvitoGiaAccettato,
                         ::testing::Values(CasoInvito{"already_accepted", "0", {}},
                                           CasoInvito{"another_invitation", "1", {"01 29"}}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace session_test
