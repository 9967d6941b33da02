// The provider's endpoints in-process, on a clock the test sets: addresses it redirects to,
// user names, code expiry, the claims of the ID token, keys it accepts.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <chrono>
#include <string>
#include <vector>

#include "idp_support.hpp"
#include "keys.hpp"
#include "provider.hpp"

namespace pig::idp {
namespace {

using namespace std::chrono_literals;

TEST(IdpRedirect, OnlyTheClientsOwnLoopbackListenerIsARedirectTarget) {
    struct Row {
        const char* uri;
        bool allowed;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8123/callback", true},
        {"http://127.0.0.1/callback", true},
        {"http://127.0.0.1:8123", true},
        {"http://127.0.0.1:8123?x=1", true},
        {"http://localhost:65535/cb", true},
        {"http://LOCALHOST:1/cb", true},
        {"HTTP://127.0.0.1:8123/cb", true},
        {"http://[::1]:8123/cb", true},
        {"http://[::1]/cb", true},
        {"https://127.0.0.1:8123/cb", false},
        {"http://example.test/cb", false},
        {"http://127.0.0.2:8123/cb", false},
        {"http://127.0.0.1.example.test/cb", false},
        {"http://localhost.example.test/cb", false},
        {"http://127.0.0.1:8123@example.test/cb", false},
        {"http://user@127.0.0.1:8123/cb", false},
        {"http://127.0.0.1:8123/cb#frag", false},
        {"http://127.0.0.1:0/cb", false},
        {"http://127.0.0.1:65536/cb", false},
        {"http://127.0.0.1:/cb", false},
        {"http://127.0.0.1:80a/cb", false},
        {"http://[::2]:8123/cb", false},
        {"http://[::1/cb", false},
        {"http://[::1]x/cb", false},
        {"http://127.0.0.1:8123\\@example.test/", false},
        {"http://127.0.0.1:8123/c b", false},
        {"//127.0.0.1:8123/cb", false},
        {"127.0.0.1:8123/cb", false},
        {"", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& row : rows) EXPECT_EQ(is_loopback_redirect(row.uri), row.allowed) << row.uri;
}

TEST(IdpUserName, OneToSixtyFourPortableCharacters) {
    struct Row {
        std::string name;
        bool valid;
    };
    const Row rows[] = {
        {"alice", true},
        {"A.b_c-9", true},
        {std::string(64, 'x'), true},
        {"", false},
        {std::string(65, 'x'), false},
        {"al ice", false},
        {"alice@host", false},
        {"al/ice", false},
        {"\xC3\xA9", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& row : rows) EXPECT_EQ(is_valid_user_name(row.name), row.valid) << row.name;
}

TEST(IdpIssuer, AnHttpOrHttpsAddressWithoutQueryOrFragment) {
    struct Row {
        const char* issuer;
        bool valid;
    };
    const Row rows[] = {
        {"http://127.0.0.1:9000", true},
        {"https://idp.example.test/realm", true},
        {"ftp://idp.test", false},
        {"http://", false},
        {"http:///path", false},
        {"http://idp.test/?a=1", false},
        {"http://idp.test/#x", false},
        {"http://idp test", false},
        {"idp.test", false},
    };
    for (const auto& row : rows) EXPECT_EQ(is_valid_issuer(row.issuer), row.valid) << row.issuer;
}

TEST(IdpBase64url, MatchesTheStandardVectorsWithTheUrlAlphabet) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},
        {"\xfb\xef\xbe", "----"},
    };
    for (const auto& [raw, encoded] : rows) EXPECT_EQ(base64url_encode(raw), encoded);
}

TEST(IdpBase64url, TheS256ChallengeOfTheStandardExample) {
    EXPECT_EQ(base64url_encode(sha256(test::kVerifier)), test::kChallenge);
}

std::string pem_of(EVP_PKEY* key, const EVP_CIPHER* cipher = nullptr) {
    BIO* bio = BIO_new(BIO_s_mem());
    static char pass[] = "secret";
    PEM_write_bio_PrivateKey(bio, key, cipher, reinterpret_cast<unsigned char*>(pass),
                             cipher ? 6 : 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

TEST(IdpSigningKey, RefusesWhatIsNotAStrongEnoughPlainRsaPrivateKey) {
    test::Pkey small(EVP_RSA_gen(1024));
    test::Pkey ec(EVP_EC_gen("P-256"));
    test::Pkey good(EVP_RSA_gen(2048));
    ASSERT_TRUE(small && ec && good);
    const std::pair<const char*, std::string> rows[] = {
        {"not_pem", "hello"},
        {"empty", ""},
        {"rsa_1024", pem_of(small.get())},
        {"ec", pem_of(ec.get())},
        {"encrypted", pem_of(good.get(), EVP_aes_256_cbc())},
    };
    for (const auto& [name, pem] : rows)
        EXPECT_THROW(SigningKey::from_pem(pem), std::runtime_error) << name;
    EXPECT_EQ(SigningKey::from_pem(pem_of(good.get())).bits(), 2048);
}

TEST(IdpSigningKey, TheKeyIdIsTheThumbprintOfThePublicKey) {
    test::Pkey raw(EVP_RSA_gen(2048));
    const std::string pem = pem_of(raw.get());
    const SigningKey a = SigningKey::from_pem(pem);
    const SigningKey b = SigningKey::from_pem(pem);
    const SigningKey other = SigningKey::generate();
    EXPECT_EQ(a.kid(), b.kid());
    EXPECT_NE(a.kid(), other.kid());

    const auto jwk = a.jwks().at("keys").at(0);
    const std::string members = R"({"e":")" + jwk.at("e").get<std::string>() +
                                R"(","kty":"RSA","n":")" + jwk.at("n").get<std::string>() + R"("})";
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(members.data(), members.size(), digest, &len, EVP_sha256(), nullptr);
    EXPECT_EQ(test::b64url_decode(a.kid()),
              std::string(reinterpret_cast<const char*>(digest), len));
    EXPECT_EQ(jwk.at("kid"), a.kid());
}

// A provider on a clock the test moves.
class IdpProviderTest : public ::testing::Test {
  protected:
    // One key for the whole suite: making one takes a while.
    static const SigningKey& key() {
        static const SigningKey k = SigningKey::generate();
        return k;
    }

    static constexpr const char* kRedirect = "http://127.0.0.1:8123/cb";
    static constexpr std::int64_t kStart = 1'800'000'000;

    IdpProviderTest()
        : provider_(ProviderSettings{"http://idp.test/", {"pig-desktop", "other"}, 120s, 60s},
                    key(), [this] { return std::chrono::system_clock::time_point(now_); }) {}

    static Request get(const std::string& path, const std::string& query = "") {
        Request r;
        r.method = "GET";
        r.path = path;
        r.query = query;
        return r;
    }

    static Request token_request(const std::string& code,
                                 std::string content_type = "application/x-www-form-urlencoded") {
        Request r;
        r.method = "POST";
        r.path = "/token";
        if (!content_type.empty()) r.headers.emplace_back("content-type", content_type);
        r.body = test::form_of({{"grant_type", "authorization_code"},
                                {"code", code},
                                {"redirect_uri", kRedirect},
                                {"client_id", "pig-desktop"},
                                {"code_verifier", std::string(test::kVerifier)}});
        return r;
    }

    // The code of a successful /authorize for alice.
    std::string authorize(const std::string& extra = "") {
        const Response r = provider_.handle(
            get("/authorize", "response_type=code&client_id=pig-desktop&redirect_uri=" +
                                  test::curl_escape(kRedirect) +
                                  "&code_challenge=" + std::string(test::kChallenge) +
                                  "&code_challenge_method=S256&login_hint=alice" + extra));
        EXPECT_EQ(r.status, 302);
        for (const auto& [n, v] : r.headers)
            if (n == "Location") {
                const auto q = test::query_of(v);
                const auto it = q.find("code");
                if (it != q.end()) return it->second;
            }
        ADD_FAILURE() << "no code in the redirect";
        return {};
    }

    static nlohmann::json body(const Response& r) { return nlohmann::json::parse(r.body); }

    std::chrono::system_clock::duration now_ = std::chrono::seconds(kStart);
    Provider provider_;
};

TEST_F(IdpProviderTest, DiscoveryKeepsTheIssuerAndNamesTheEndpointsBelowIt) {
    const auto doc = body(provider_.handle(get("/.well-known/openid-configuration")));
    EXPECT_EQ(doc.at("issuer"), "http://idp.test/");
    EXPECT_EQ(doc.at("authorization_endpoint"), "http://idp.test/authorize");
    EXPECT_EQ(doc.at("token_endpoint"), "http://idp.test/token");
    EXPECT_EQ(doc.at("jwks_uri"), "http://idp.test/jwks");
}

TEST_F(IdpProviderTest, ACodeIsRedeemableForSixtySeconds) {
    const std::pair<std::chrono::seconds, bool> rows[] = {
        {0s, true}, {59s, true}, {60s, false}, {3600s, false}};
    for (const auto& [elapsed, ok] : rows) {
        SCOPED_TRACE(elapsed.count());
        const std::string code = authorize();
        now_ += elapsed;
        const Response r = provider_.handle(token_request(code));
        EXPECT_EQ(r.status, ok ? 200 : 400);
        if (!ok) {
            EXPECT_EQ(body(r).at("error"), "invalid_grant");
        }
    }
}

TEST_F(IdpProviderTest, TheIdTokenCarriesTheClaimsAtTheProvidersClock) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"", std::nullopt},
        {"&nonce=n-0S6_WzA2Mj", "n-0S6_WzA2Mj"},
        {"&nonce=", ""},
    };
    for (const auto& [extra, nonce] : rows) {
        SCOPED_TRACE(extra);
        const Response r = provider_.handle(token_request(authorize(extra)));
        ASSERT_EQ(r.status, 200) << r.body;
        const auto answer = body(r);
        EXPECT_EQ(answer.at("expires_in"), 120);
        const auto jwt = test::split_jwt(answer.at("id_token"));
        ASSERT_TRUE(jwt);
        const nlohmann::json expected_claims = [&] {
            nlohmann::json c = {
                {"iss", "http://idp.test/"}, {"aud", "pig-desktop"},          {"sub", "test|alice"},
                {"name", "alice"},           {"email", "alice@example.test"}, {"iat", kStart},
                {"exp", kStart + 120}};
            if (nonce) c["nonce"] = *nonce;
            return c;
        }();
        EXPECT_EQ(jwt->claims, expected_claims);
        const auto pub = test::rsa_public_key(key().jwks().at("keys").at(0));
        EXPECT_TRUE(test::rs256_valid(*jwt, pub.get()));
    }
}

TEST_F(IdpProviderTest, TheTokenEndpointTakesOnlyAFormBody) {
    const std::pair<std::string, int> rows[] = {
        {"application/x-www-form-urlencoded", 200},
        {"application/x-www-form-urlencoded; charset=UTF-8", 200},
        {"Application/X-WWW-Form-Urlencoded", 200},
        {"application/json", 400},
        {"", 400},
    };
    for (const auto& [type, status] : rows) {
        SCOPED_TRACE(type);
        const Response r = provider_.handle(token_request(authorize(), type));
        EXPECT_EQ(r.status, status);
        if (status != 200) {
            EXPECT_EQ(body(r).at("error"), "invalid_request");
        }
    }
}

TEST_F(IdpProviderTest, UnknownPathsAndWrongMethodsAreRefused) {
    struct Row {
        const char* method;
        const char* path;
        int status;
        const char* allow;
    };
    const Row rows[] = {
        {"GET", "/nowhere", 404, nullptr},
        {"GET", "/jwks/", 404, nullptr},
        {"POST", "/jwks", 405, "GET"},
        {"DELETE", "/.well-known/openid-configuration", 405, "GET"},
        {"POST", "/authorize", 405, "GET"},
        {"GET", "/token", 405, "POST"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        Request r = get(row.path);
        r.method = row.method;
        const Response answer = provider_.handle(r);
        EXPECT_EQ(answer.status, row.status);
        std::optional<std::string> allow;
        for (const auto& [n, v] : answer.headers)
            if (n == "Allow") allow = v;
        EXPECT_EQ(allow, row.allow ? std::optional<std::string>(row.allow) : std::nullopt);
    }
}

}  // namespace
}  // namespace pig::idp
