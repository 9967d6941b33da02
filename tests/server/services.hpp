// Real outside services for the server's tests, all on loopback and owned by the test:
//  - TestRsaKey: an RSA key made with OpenSSL, its JWKS entry and RS256 tokens signed with it;
//  - TinyHttp: an HTTP server that answers every GET with one configured reply and counts them;
//  - Broker: a mosquitto started on a free port with a temporary folder, stopped by its pid;
//  - Subscriber: a libmosquitto client that records what arrives on its topics.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
struct mosquitto;

namespace pig::server::test {

class TestRsaKey {
  public:
    explicit TestRsaKey(std::string kid, int bits = 2048);
    ~TestRsaKey();
    const std::string& kid() const { return kid_; }
    // {"kty":"RSA","kid":...,"use":"sig","alg":"RS256","n":...,"e":...}
    std::string jwk() const;
    // A compact JWT: base64url(header).base64url(claims).base64url(RS256 signature).
    std::string sign(const std::string& header_json, const std::string& claims_json) const;
    std::string sign(const std::string& claims_json) const;  // header RS256 with this kid

  private:
    std::string kid_;
    EVP_PKEY* key_ = nullptr;
};
std::string jwks_of(const std::vector<const TestRsaKey*>& keys);

class TinyHttp {
  public:
    TinyHttp();
    ~TinyHttp();
    void reply(int status, std::string body);
    // While held, requests are read and counted but not answered.
    void hold(bool held);
    std::string url(const std::string& path = "/certs") const;
    int requests() const { return requests_.load(); }

  private:
    void serve();
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int status_ = 200;
    std::string body_;
    std::thread thread_;
};

std::uint16_t free_port();

class Broker {
  public:
    // persistence: the broker keeps sessions and queued messages across a restart.
    explicit Broker(bool persistence = false, std::uint16_t port = 0);
    ~Broker();
    void start();
    void stop();
    std::uint16_t port() const { return port_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

  private:
    std::filesystem::path dir_;
    std::uint16_t port_;
    int pid_ = -1;
};

class Subscriber {
  public:
    struct Message {
        std::string topic;
        std::string payload;
    };
    // A persistent session (clean_session false) when `client_id` is given.
    Subscriber(std::uint16_t port, std::vector<std::string> topics, std::string client_id = "");
    ~Subscriber();
    // Waits until the broker confirmed the subscriptions.
    bool wait_subscribed();
    // Waits until `n` messages have arrived in all.
    bool wait_count(std::size_t n);
    std::vector<Message> messages();

  private:
    std::vector<std::string> topics_;
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool subscribed_ = false;
    std::vector<Message> messages_;
};

}  // namespace pig::server::test
