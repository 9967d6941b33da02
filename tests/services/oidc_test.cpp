// The desktop sign-in against a tiny OpenID provider written here (loopback HTTP: discovery and
// the token endpoint, tokens signed RS256 with a key made in the test). The test itself is the
// browser: the engine's open-url hook receives the authorization address and follows it to the
// loopback redirect as the scenario says.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "account/nonce.hpp"
#include "account/servizi_accesso.hpp"
#include "engine/device.hpp"
#include "log/log.hpp"
#include "provider_finto.hpp"
#include "services/oidc_config.hpp"
#include "services/oidc_flow.hpp"
#include "services/oidc_http.hpp"
#include "services/oidc_servizi.hpp"
#include "test_wait.hpp"

namespace {

using namespace pig::services;
using namespace oidc_test;
using pig::account::Esito;

// What the simulated browser does with the address: `segue` returns a code with the right state,
// `errore` and `nega` return an error parameter, `stato_sbagliato` returns a forged state, `mai`
// does nothing and `annulla` cancels the attempt without visiting the redirect.
enum class Browser { segue, errore, nega, stato_sbagliato, mai, annulla };

// One row of the flow test: how browser and provider behave, then the outcome expected. An empty
// `errore` skips the check of the error text.
struct Caso {
    const char* nome;
    Browser browser;
    int status_token;
    bool nonce_sbagliato;
    bool aud_sbagliato;
    Esito atteso;
    const char* errore;  // part of the error text
};

struct OidcTest : ::testing::Test {
    ProviderFinto provider;
    std::string pagina;  // what the browser was shown
    std::string indirizzo_mostrato;

    OidcTest() { pig::log::log_quiet(); }
    // The hook set by browser() captures this fixture, and the state reset here is reached through
    // static calls shared by the process, so it must not carry over into the next test.
    ~OidcTest() override {
        pig::engine::Device::reset();
        pig::account::CompletamentiPrincipali::reset();
        clear_provider_override();
    }

    OidcProvider config(double timeout = 60) {
        // The part after # becomes the login hint, which the flow test later looks for in the
        // authorization request.
        auto p = parse_provider_option("test=" + provider.issuer() + "#alice");
        EXPECT_TRUE(p.has_value());
        p->timeout_seconds = timeout;
        return *p;
    }

    void browser(Browser b) {
        // http_get blocks inside the hook until the redirect page is answered, so the sign-in must
        // already be listening, and answering on another thread, when it opens the address.
        pig::engine::Device::set_open_url_hook([this, b](const std::string& url) {
            // Taken while the attempt is in progress; the test checks that it was set then and is
            // empty once the attempt has ended.
            indirizzo_mostrato = AccessoInCorso::indirizzo();
            auto q = query_di(url);
            // Stored before the redirect is followed, because the redirect is what lets the flow
            // go on to the token request.
            provider.set_authorize(q);
            const std::string& back = q["redirect_uri"];
            switch (b) {
                case Browser::segue:
                    pagina = http_get(back + "?code=c-123&state=" + url_encode(q["state"])).corpo;
                    break;
                case Browser::errore:
                    pagina = http_get(back + "?error=server_error&state=" + url_encode(q["state"]))
                                 .corpo;
                    break;
                case Browser::nega:
                    pagina = http_get(back + "?error=access_denied&state=" + url_encode(q["state"]))
                                 .corpo;
                    break;
                case Browser::stato_sbagliato:
                    // Carries a good code, so the state alone is the reason to refuse it.
                    pagina = http_get(back + "?code=c-123&state=forged").corpo;
                    break;
                case Browser::mai:
                    break;
                case Browser::annulla:
                    // Cancels from within the hook, while the sign-in is still waiting for its
                    // redirect.
                    AccessoInCorso::annulla();
                    break;
            }
            return true;
        });
    }

    // Drains the main thread's completions until `pronto` holds.
    template <class P>
    bool attendi(P pronto) {
        // Draining comes before the test of `pronto`, so a result delivered in this round is seen
        // at once.
        return pig::test::eventually([&] {
            pig::account::CompletamentiPrincipali::drain();
            return pronto();
        });
    }
};

TEST_F(OidcTest, TheFlowAndItsFaults) {
    // Each failing row departs from the first in one respect only, so its outcome can be put down
    // to that one fault.
    const Caso casi[] = {
        {"signed in", Browser::segue, 200, false, false, Esito::riuscito, ""},
        {"provider error redirect", Browser::errore, 200, false, false, Esito::fallito,
         "server_error"},
        {"the player says no", Browser::nega, 200, false, false, Esito::annullato, ""},
        {"wrong state", Browser::stato_sbagliato, 200, false, false, Esito::fallito, "state"},
        {"token endpoint 400", Browser::segue, 400, false, false, Esito::fallito, "400"},
        {"bad nonce", Browser::segue, 200, true, false, Esito::fallito, "nonce"},
        {"token for another client", Browser::segue, 200, false, true, Esito::fallito, "client"},
        {"cancel", Browser::annulla, 200, false, false, Esito::annullato, ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // The provider is shared by all rows, so every setting is assigned again, or one row's
        // fault would leak into the next.
        provider.status_token = c.status_token;
        provider.nonce_nel_token = c.nonce_sbagliato ? "someone-else" : "";
        provider.aud = c.aud_sbagliato ? "other-app" : kClientIdTest;
        // Otherwise the page of an earlier row could satisfy the check for the closing page.
        pagina.clear();
        browser(c.browser);
        GoogleSignInOidc plugin(config());
        std::optional<pig::account::GoogleSignInRisultato> r;
        std::mutex m;
        plugin.SignIn([&](pig::account::GoogleSignInRisultato x) {
            std::lock_guard l(m);
            r = std::move(x);
        });
        // An assertion, not an expectation, because `r` is dereferenced below.
        ASSERT_TRUE(attendi([&] {
            std::lock_guard l(m);
            return r.has_value();
        }));
        EXPECT_EQ(r->esito, c.atteso);
        if (*c.errore) {
            ASSERT_FALSE(r->errori.empty());
            EXPECT_NE(r->errori[0].find(c.errore), std::string::npos) << r->errori[0];
        }
        EXPECT_FALSE(indirizzo_mostrato.empty());
        EXPECT_TRUE(AccessoInCorso::indirizzo().empty());
        // Without a visit to the redirect no page is shown. The other rows, failing ones included,
        // must still give the browser an HTML page.
        if (c.browser != Browser::mai && c.browser != Browser::annulla) {
            EXPECT_NE(pagina.find("<html>"), std::string::npos);
        }
        const Visto v = provider.visto();
        // The authorization request is sent before any of the faults takes effect, so these values
        // hold in every row.
        EXPECT_EQ(v.authorize.at("client_id"), kClientIdTest);
        EXPECT_EQ(v.authorize.at("login_hint"), "alice");
        EXPECT_EQ(v.authorize.at("code_challenge_method"), "S256");
        EXPECT_EQ(v.authorize.at("response_type"), "code");
        if (c.atteso == Esito::riuscito) {
            const auto claims = payload_jwt(r->user.IdToken);
            ASSERT_TRUE(claims.has_value());
            // The nonce has gone all the way round: from the authorization request through the
            // provider into the signed token.
            EXPECT_EQ(claims->at("nonce"), v.authorize.at("nonce"));
            EXPECT_EQ(v.token.at("code"), "c-123");
            EXPECT_EQ(v.token.at("grant_type"), "authorization_code");
            EXPECT_EQ(v.token.at("redirect_uri"), v.authorize.at("redirect_uri"));
            // The PKCE link between the two requests: hashing the verifier sent to the token
            // endpoint must give the challenge sent with the authorization.
            EXPECT_EQ(pkce_challenge(v.token.at("code_verifier")),
                      v.authorize.at("code_challenge"));
        }
    }
}

TEST_F(OidcTest, ABrowserThatNeverComesBackTimesOut) {
    browser(Browser::mai);
    // 0.3 seconds instead of the fixture's 60, as the timeout is the only thing that ends this
    // attempt.
    GoogleSignInOidc plugin(config(0.3));
    std::atomic<bool> fatto{false};
    std::string errore;
    plugin.SignIn([&](pig::account::GoogleSignInRisultato x) {
        // Written before the atomic flag, so the text is complete once the flag reads true. The
        // flag is set only for `fallito`; with another outcome the wait runs out and the test
        // fails.
        errore = x.errori.empty() ? "" : x.errori[0];
        fatto = x.esito == Esito::fallito;
    });
    ASSERT_TRUE(attendi([&] { return fatto.load(); }));
    EXPECT_NE(errore.find("in time"), std::string::npos) << errore;
}

TEST_F(OidcTest, TheAppleManagerSendsTheHashedNonceAndTheServiceChecksTheRawOne) {
    browser(Browser::segue);
    AppleSignInOidc apple(config());
    ASSERT_TRUE(apple.IsCurrentPlatformSupported());
    auto manager = apple.CreateManager();
    // The raw value stays with the caller and only its hash goes to the provider. The later
    // credential check can then hash the raw value and compare it with the nonce in the token.
    const std::string raw = pig::account::GenerateRandomString(32);
    const std::string hashed = pig::account::GenerateSHA256NonceFromRawNonce(raw);
    std::optional<pig::account::AppleCredential> cred;
    manager->LoginWithAppleId(
        {true, true}, hashed, std::nullopt,
        [&](const pig::account::AppleCredential& c) { cred = c; },
        [](const std::string& e) { ADD_FAILURE() << e; });
    ASSERT_TRUE(attendi([&] {
        manager->Update();  // the callbacks come only from here, on this thread
        return cred.has_value();
    }));
    EXPECT_EQ(provider.visto().authorize.at("nonce"), hashed);
    const std::string token(cred->IdentityToken.begin(), cred->IdentityToken.end());
    const std::string code(cred->AuthorizationCode.begin(), cred->AuthorizationCode.end());
    EXPECT_EQ(code, "c-123");

    AuthServiceOidc auth;
    const struct {
        std::string raw;
        // Only the value whose hash was sent may pass; one extra character changes the hash, and
        // an empty nonce is refused as well.
        Esito atteso;
    } righe[] = {{raw, Esito::riuscito}, {raw + "x", Esito::fallito}, {"", Esito::fallito}};
    for (const auto& r : righe) {
        std::optional<pig::account::SignInRisultato> esito;
        auth.SignInWithCredential(
            pig::account::IAuthService::OAuthCredential(pig::account::IAuthService::kAppleProvider,
                                                        token, r.raw, code),
            [&](pig::account::SignInRisultato s) { esito = s; });
        // Checked right after the call, without draining, so SignInWithCredential has to call back
        // before it returns.
        ASSERT_TRUE(esito.has_value());
        EXPECT_EQ(esito->esito, r.atteso) << r.raw;
        if (r.atteso == Esito::riuscito) {
            EXPECT_EQ(esito->user->UserId(), "alice-sub");
            std::string t;
            esito->user->TokenAsync(true, [&](pig::account::TokenRisultato x) { t = x.token; });
            // TokenAsync also has to answer at once, and even with true as its first argument it
            // gives back the token that was signed in with.
            EXPECT_EQ(t, token);
        }
    }
}

TEST(OidcConfig, TheProviderOptionTakesAnIssuerAndAnOptionalLoginHint) {
    // The second row shows that a slash before # is dropped from the issuer. The refused ones have
    // another provider name, a scheme other than http or https, no host, or no address at all.
    const struct {
        const char* testo;
        bool valido;
        const char* issuer;
        const char* hint;
    } casi[] = {
        {"test=http://127.0.0.1:9000", true, "http://127.0.0.1:9000", ""},
        {"test=http://127.0.0.1:9000/#bob", true, "http://127.0.0.1:9000", "bob"},
        {"test=https://idp.example", true, "https://idp.example", ""},
        {"google=http://127.0.0.1:9000", false, "", ""},
        {"test=ftp://127.0.0.1", false, "", ""},
        {"test=http://", false, "", ""},
        {"test=", false, "", ""},
    };
    for (const auto& c : casi) {
        const auto p = parse_provider_option(c.testo);
        ASSERT_EQ(p.has_value(), c.valido) << c.testo;
        // The refused rows have nothing further to compare.
        if (!p) continue;
        EXPECT_EQ(p->issuer, c.issuer) << c.testo;
        EXPECT_EQ(p->login_hint, c.hint) << c.testo;
        EXPECT_EQ(p->client_id, kClientIdTest);
        EXPECT_TRUE(p->authorization_endpoint.empty()) << "discovery is used";
    }
}

TEST(OidcConfig, TheDefaultsKnowGoogleAndAppleButNeedAClientId) {
    const auto m = provider_predefiniti();
    for (const char* nome : {kProviderGoogle, kProviderApple}) {
        ASSERT_TRUE(m.count(nome)) << nome;
        // Listed but not usable yet: the entry exists and still reports itself as not configured.
        EXPECT_FALSE(m.at(nome).configurato()) << nome;
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(m.at(nome).token_endpoint.rfind("https://", 0), 0u) << nome;
    }
    EXPECT_FALSE(m.count(kProviderTest));
}

TEST(OidcText, Base64UrlRoundTripsAndRefusesOtherAlphabets) {
    // Lengths 0 to 3 cover each remainder of the 3-byte groups. The last value needs an explicit
    // length because of its zero byte; it encodes to "__4AAQ", where plain Base64 gives
    // "//4AAQ==", so it exercises both the other alphabet and the missing padding.
    for (std::string s : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                          std::string("\xff\xfe\x00\x01", 4)}) {
        const auto enc = base64url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
        EXPECT_EQ(enc.find_first_of("+/="), std::string::npos) << enc;
        EXPECT_EQ(base64url_decode(enc), s);
    }
    // "foo" gives "Zm9v" and the leftover "b" gives "Yg", with no "==" after it.
    EXPECT_EQ(base64url(reinterpret_cast<const unsigned char*>("foob"), 4), "Zm9vYg");
    EXPECT_FALSE(base64url_decode("ab+c").has_value());
    // A token has three parts separated by dots; one part and four parts are both refused.
    EXPECT_FALSE(payload_jwt("not-a-jwt").has_value());
    EXPECT_FALSE(payload_jwt("a.b.c.d").has_value());
}

}  // namespace
