// A tiny OpenID provider on a loopback port for the sign-in tests: discovery and /token, the
// ID token signed RS256 with a key made here. The test plays the browser and tells the provider
// what /authorize was given (set_authorize), so that the token carries that nonce.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "services/oidc_config.hpp"
#include "services/oidc_flow.hpp"
#include "services/oidc_http.hpp"

namespace oidc_test {

using namespace pig::services;

// Changes only the pointer type, since base64url reads unsigned bytes. The text goes in by data
// and size, so zero bytes inside a binary signature are encoded like the others.
inline std::string b64(const std::string& s) {
    return base64url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// An RS256 signer with a fresh 2048-bit key.
class Firmatario {
  public:
    // The key lives as long as this object, so two signers never share one, and a token signed by
    // one does not verify with the other's key.
    Firmatario() : key_(EVP_RSA_gen(2048), EVP_PKEY_free) {}
    // Builds header.claims.signature, each part in base64url. The signature covers the first two
    // parts in their encoded form, dot included, so input must go into the result exactly as it
    // was signed.
    std::string jwt(const nlohmann::json& claims) const {
        const std::string input =
            b64(R"({"alg":"RS256","typ":"JWT","kid":"k1"})") + "." + b64(claims.dump());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get());
        std::size_t len = 0;
        // With a null output this call signs nothing and only stores in len the largest size the
        // signature can have. The second call signs and sets len to the size really written, which
        // the resize then applies.
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size());
        std::string sig(len, '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size());
        sig.resize(len);
        return input + "." + b64(sig);
    }

  private:
    // The deleter's type is part of the pointer's type, so the constructor has to pass
    // EVP_PKEY_free along with the key.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// What the provider was told at /authorize (by the browser) and at /token.
struct Visto {
    std::map<std::string, std::string> authorize, token;
};

// The fake provider: discovery and /token on a loopback port.
class ProviderFinto {
  public:
    // With 200, /token answers with tokens. Any other value is sent as the HTTP status with an
    // invalid_grant body, and the form is still recorded in visto_.token.
    int status_token = 200;
    std::string nonce_nel_token;  // empty: the one /authorize was given
    // Copied into the aud claim at each /token answer, so a test can change it to get a token
    // meant for another client.
    std::string aud = kClientIdTest;

    ProviderFinto() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one at bind. getsockname then overwrites
        // the address with the real port, which the issuer needs.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        issuer_ = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        // Started last, when the socket listens and issuer_ has its final value. The members
        // declared after t_ are already built, because the constructor's body runs after all of
        // them.
        t_ = std::thread([this] { servi(); });
    }
    ~ProviderFinto() {
        // The order matters: the flag lets the loop end, the join waits for it, and only then is
        // the socket closed, so the thread never polls a closed descriptor.
        stop_ = true;
        t_.join();
        ::close(fd_);
    }
    const std::string& issuer() const { return issuer_; }
    void set_authorize(std::map<std::string, std::string> q) {
        std::lock_guard l(m_);
        visto_.authorize = std::move(q);
    }
    // Returns a copy made under the lock, so the caller can read it while the server thread
    // records another request.
    Visto visto() {
        std::lock_guard l(m_);
        return visto_;
    }

  private:
    // Serves one connection at a time on the thread started by the constructor: reads a whole
    // request, has rispondi answer it, closes.
    void servi() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit is what lets an idle loop notice stop_. A timeout and an error both
            // go back to that check.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[4096];
            std::size_t corpo_da = std::string::npos, lunghezza = 0;
            // A request may arrive in several pieces. If the blank line is found at 100, corpo_da
            // is 104, and with a Content-Length of 30 reading ends once 134 bytes are there.
            for (;;) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
                if (corpo_da == std::string::npos &&
                    (corpo_da = req.find("\r\n\r\n")) != std::string::npos) {
                    corpo_da += 4;
                    // The length counts only when it stands before the body, so the same words
                    // inside a form are not taken for a header. Without it lunghezza stays 0 and
                    // the request ends with its headers. The 16 skips the header's name, colon and
                    // space.
                    const auto cl = req.find("Content-Length: ");
                    if (cl != std::string::npos && cl < corpo_da)
                        lunghezza = std::stoul(req.substr(cl + 16));
                }
                if (corpo_da != std::string::npos && req.size() >= corpo_da + lunghezza) break;
            }
            // When the peer closes before the headers end, corpo_da is still npos and substr would
            // throw, hence the empty body.
            rispondi(c, req, corpo_da == std::string::npos ? "" : req.substr(corpo_da));
            ::close(c);
        }
    }
    void rispondi(int c, const std::string& req, const std::string& corpo) {
        int status = 404;
        std::string out = "{}";
        // The space after the path is part of the comparison, so the path must match in full. A
        // path with a query added gets the 404.
        if (req.rfind("GET /.well-known/openid-configuration ", 0) == 0) {
            status = 200;
            out = nlohmann::json{{"issuer", issuer_},
                                 {"authorization_endpoint", issuer_ + "/authorize"},
                                 {"token_endpoint", issuer_ + "/token"}}
                      .dump();
        } else if (req.rfind("POST /token ", 0) == 0) {
            std::map<std::string, std::string> f;
            std::string_view q = corpo;
            // Splits the form at each '&' and then at the first '='. "a=1&b&c=2" gives a and c,
            // since b has no '='. For a repeated name the last value stays.
            while (!q.empty()) {
                const auto amp = q.find('&');
                const auto coppia = q.substr(0, amp);
                const auto eq = coppia.find('=');
                if (eq != std::string_view::npos)
                    f[url_decode(coppia.substr(0, eq))] = url_decode(coppia.substr(eq + 1));
                if (amp == std::string_view::npos) break;
                q.remove_prefix(amp + 1);
            }
            // Held to the end of the branch, because both the recorded form and the nonce from
            // set_authorize are in visto_, which the test's thread also uses.
            std::lock_guard l(m_);
            visto_.token = f;
            status = status_token;
            if (status == 200) {
                // If set_authorize gave no nonce, operator[] adds an empty one to the map and the
                // token carries an empty nonce claim.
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
        // Content-Length is the size of out in bytes. Connection: close matches servi, which
        // closes the socket after one answer.
        const std::string r = "HTTP/1.1 " + std::to_string(status) +
                              " X\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(out.size()) + "\r\nConnection: close\r\n\r\n" + out;
        ::send(c, r.data(), r.size(), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    // Written only before the thread starts, so both threads read it without the lock.
    std::string issuer_;
    std::thread t_;
    std::atomic<bool> stop_{false};
    // Guards visto_, which the test's thread and the server's thread both use.
    std::mutex m_;
    Visto visto_;
    Firmatario firma_;
};

// The query of an address, decoded.
inline std::map<std::string, std::string> query_di(const std::string& url) {
    std::map<std::string, std::string> out;
    const auto qpos = url.find('?');
    // An address without '?' gives an empty map. The view points into url, which outlives the
    // loop, so nothing is copied before decoding.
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

}  // namespace oidc_test
