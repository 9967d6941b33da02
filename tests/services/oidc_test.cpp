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
#include "services/oidc_config.hpp"
#include "services/oidc_flow.hpp"
#include "services/oidc_http.hpp"
#include "services/oidc_servizi.hpp"
#include "test_wait.hpp"

namespace {

using namespace pig::services;
using pig::account::Esito;

std::string b64(const std::string& s) {
    return base64url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// An RS256 signer with a fresh 2048-bit key.
class Firmatario {
  public:
    Firmatario() : key_(EVP_RSA_gen(2048), EVP_PKEY_free) {}
    std::string jwt(const nlohmann::json& claims) const {
        const std::string input =
            b64(R"({"alg":"RS256","typ":"JWT","kid":"k1"})") + "." + b64(claims.dump());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get());
        std::size_t len = 0;
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size());
        std::string sig(len, '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size());
        sig.resize(len);
        return input + "." + b64(sig);
    }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// What the provider was told at /authorize (by the browser) and at /token.
struct Visto {
    std::map<std::string, std::string> authorize, token;
};

// The fake provider: discovery and /token on a loopback port.
class ProviderFinto {
  public:
    int status_token = 200;
    std::string nonce_nel_token;  // empty: the one /authorize was given
    std::string aud = kClientIdTest;

    ProviderFinto() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        issuer_ = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        t_ = std::thread([this] { servi(); });
    }
    ~ProviderFinto() {
        stop_ = true;
        t_.join();
        ::close(fd_);
    }
    const std::string& issuer() const { return issuer_; }
    void set_authorize(std::map<std::string, std::string> q) {
        std::lock_guard l(m_);
        visto_.authorize = std::move(q);
    }
    Visto visto() {
        std::lock_guard l(m_);
        return visto_;
    }

  private:
    void servi() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[4096];
            std::size_t corpo_da = std::string::npos, lunghezza = 0;
            for (;;) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
                if (corpo_da == std::string::npos &&
                    (corpo_da = req.find("\r\n\r\n")) != std::string::npos) {
                    corpo_da += 4;
                    const auto cl = req.find("Content-Length: ");
                    if (cl != std::string::npos && cl < corpo_da)
                        lunghezza = std::stoul(req.substr(cl + 16));
                }
                if (corpo_da != std::string::npos && req.size() >= corpo_da + lunghezza) break;
            }
            rispondi(c, req, corpo_da == std::string::npos ? "" : req.substr(corpo_da));
            ::close(c);
        }
    }
    void rispondi(int c, const std::string& req, const std::string& corpo) {
        int status = 404;
        std::string out = "{}";
        if (req.rfind("GET /.well-known/openid-configuration ", 0) == 0) {
            status = 200;
            out = nlohmann::json{{"issuer", issuer_},
                                 {"authorization_endpoint", issuer_ + "/authorize"},
                                 {"token_endpoint", issuer_ + "/token"}}
                      .dump();
        } else if (req.rfind("POST /token ", 0) == 0) {
            std::map<std::string, std::string> f;
            std::string_view q = corpo;
            while (!q.empty()) {
                const auto amp = q.find('&');
                const auto coppia = q.substr(0, amp);
                const auto eq = coppia.find('=');
                if (eq != std::string_view::npos)
                    f[url_decode(coppia.substr(0, eq))] = url_decode(coppia.substr(eq + 1));
                if (amp == std::string_view::npos) break;
                q.remove_prefix(amp + 1);
            }
            std::lock_guard l(m_);
            visto_.token = f;
            status = status_token;
            if (status == 200) {
                const std::string nonce =
                    nonce_nel_token.empty() ? visto_.authorize["nonce"] : nonce_nel_token;
                out = nlohmann::json{{"access_token", "at"},
                                     {"token_type", "Bearer"},
                                     {"id_token", firma_.jwt({{"iss", issuer_},
                                                              {"aud", aud},
                                                              {"sub", "alice-sub"},
                                                              {"nonce", nonce}})}}
                          .dump();
            } else {
                out = R"({"error":"invalid_grant"})";
            }
        }
        const std::string r = "HTTP/1.1 " + std::to_string(status) +
                              " X\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(out.size()) + "\r\nConnection: close\r\n\r\n" + out;
        ::send(c, r.data(), r.size(), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    std::string issuer_;
    std::thread t_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    Visto visto_;
    Firmatario firma_;
};

std::map<std::string, std::string> query_di(const std::string& url) {
    std::map<std::string, std::string> out;
    const auto qpos = url.find('?');
    std::string_view q = qpos == std::string::npos ? "" : std::string_view(url).substr(qpos + 1);
    while (!q.empty()) {
        const auto amp = q.find('&');
        const auto coppia = q.substr(0, amp);
        const auto eq = coppia.find('=');
        if (eq != std::string_view::npos)
            out[url_decode(coppia.substr(0, eq))] = url_decode(coppia.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return out;
}

enum class Browser { segue, errore, nega, stato_sbagliato, mai, annulla };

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
    ~OidcTest() override {
        pig::engine::Device::reset();
        pig::account::CompletamentiPrincipali::reset();
        clear_provider_override();
    }

    OidcProvider config(double timeout = 60) {
        auto p = parse_provider_option("test=" + provider.issuer() + "#alice");
        EXPECT_TRUE(p.has_value());
        p->timeout_seconds = timeout;
        return *p;
    }

    void browser(Browser b) {
        pig::engine::Device::set_open_url_hook([this, b](const std::string& url) {
            indirizzo_mostrato = AccessoInCorso::indirizzo();
            auto q = query_di(url);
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
                    pagina = http_get(back + "?code=c-123&state=forged").corpo;
                    break;
                case Browser::mai:
                    break;
                case Browser::annulla:
                    AccessoInCorso::annulla();
                    break;
            }
            return true;
        });
    }

    // Drains the main thread's completions until `pronto` holds.
    template <class P>
    bool attendi(P pronto) {
        return pig::test::eventually([&] {
            pig::account::CompletamentiPrincipali::drain();
            return pronto();
        });
    }
};

TEST_F(OidcTest, TheFlowAndItsFaults) {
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
        provider.status_token = c.status_token;
        provider.nonce_nel_token = c.nonce_sbagliato ? "someone-else" : "";
        provider.aud = c.aud_sbagliato ? "other-app" : kClientIdTest;
        pagina.clear();
        browser(c.browser);
        GoogleSignInOidc plugin(config());
        std::optional<pig::account::GoogleSignInRisultato> r;
        std::mutex m;
        plugin.SignIn([&](pig::account::GoogleSignInRisultato x) {
            std::lock_guard l(m);
            r = std::move(x);
        });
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
        if (c.browser != Browser::mai && c.browser != Browser::annulla) {
            EXPECT_NE(pagina.find("<html>"), std::string::npos);
        }
        const Visto v = provider.visto();
        EXPECT_EQ(v.authorize.at("client_id"), kClientIdTest);
        EXPECT_EQ(v.authorize.at("login_hint"), "alice");
        EXPECT_EQ(v.authorize.at("code_challenge_method"), "S256");
        EXPECT_EQ(v.authorize.at("response_type"), "code");
        if (c.atteso == Esito::riuscito) {
            const auto claims = payload_jwt(r->user.IdToken);
            ASSERT_TRUE(claims.has_value());
            EXPECT_EQ(claims->at("nonce"), v.authorize.at("nonce"));
            EXPECT_EQ(v.token.at("code"), "c-123");
            EXPECT_EQ(v.token.at("grant_type"), "authorization_code");
            EXPECT_EQ(v.token.at("redirect_uri"), v.authorize.at("redirect_uri"));
            EXPECT_EQ(pkce_challenge(v.token.at("code_verifier")),
                      v.authorize.at("code_challenge"));
        }
    }
}

TEST_F(OidcTest, ABrowserThatNeverComesBackTimesOut) {
    browser(Browser::mai);
    GoogleSignInOidc plugin(config(0.3));
    std::atomic<bool> fatto{false};
    std::string errore;
    plugin.SignIn([&](pig::account::GoogleSignInRisultato x) {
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
        Esito atteso;
    } righe[] = {{raw, Esito::riuscito}, {raw + "x", Esito::fallito}, {"", Esito::fallito}};
    for (const auto& r : righe) {
        std::optional<pig::account::SignInRisultato> esito;
        auth.SignInWithCredential(
            pig::account::IAuthService::OAuthCredential(pig::account::IAuthService::kAppleProvider,
                                                        token, r.raw, code),
            [&](pig::account::SignInRisultato s) { esito = s; });
        ASSERT_TRUE(esito.has_value());
        EXPECT_EQ(esito->esito, r.atteso) << r.raw;
        if (r.atteso == Esito::riuscito) {
            EXPECT_EQ(esito->user->UserId(), "alice-sub");
            std::string t;
            esito->user->TokenAsync(true, [&](pig::account::TokenRisultato x) { t = x.token; });
            EXPECT_EQ(t, token);
        }
    }
}

TEST(OidcConfig, TheProviderOptionTakesAnIssuerAndAnOptionalLoginHint) {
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
        EXPECT_FALSE(m.at(nome).configurato()) << nome;
        EXPECT_EQ(m.at(nome).token_endpoint.rfind("https://", 0), 0u) << nome;
    }
    EXPECT_FALSE(m.count(kProviderTest));
}

TEST(OidcText, Base64UrlRoundTripsAndRefusesOtherAlphabets) {
    for (std::string s : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                          std::string("\xff\xfe\x00\x01", 4)}) {
        const auto enc = base64url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
        EXPECT_EQ(enc.find_first_of("+/="), std::string::npos) << enc;
        EXPECT_EQ(base64url_decode(enc), s);
    }
    EXPECT_EQ(base64url(reinterpret_cast<const unsigned char*>("foob"), 4), "Zm9vYg");
    EXPECT_FALSE(base64url_decode("ab+c").has_value());
    EXPECT_FALSE(payload_jwt("not-a-jwt").has_value());
    EXPECT_FALSE(payload_jwt("a.b.c.d").has_value());
}

}  // namespace
