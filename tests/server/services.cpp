/*
 * Gives the server tests real counterparts to talk to: a signer of tokens, an HTTP server, an MQTT
 * broker and an MQTT client. A key's public half goes out through jwk and jwks_of, and the same
 * kid in a token's header leads a verifier back to it. The HTTP server and the subscriber work on
 * background threads and share their state with the test through a mutex and a condition variable,
 * while the broker is a child process followed by its pid. Destructors stop the thread or process
 * before they free what it uses.
 */
#include "services.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "server/jwt.hpp"
#include "test_wait.hpp"

namespace pig::server::test {

// ---- RSA keys and tokens

TestRsaKey::TestRsaKey(std::string kid, int bits) : kid_(std::move(kid)) {
    key_ = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!key_) throw std::runtime_error("EVP_RSA_gen failed");
}

TestRsaKey::~TestRsaKey() {
    EVP_PKEY_free(key_);
}

namespace {

// Writes one public number of the key as a JWK wants it: big-endian bytes without leading zeros,
// then base64url. The exponent 65537 is the bytes 01 00 01 and becomes "AQAB".
std::string bn_b64(EVP_PKEY* key, const char* name) {
    // Must start as null: OpenSSL then allocates the number, and it is ours to free.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("no RSA parameter");
    std::string raw(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(raw.data()));
    BN_free(bn);
    return base64url_encode(raw);
}

}  // namespace

std::string TestRsaKey::jwk() const {
    return nlohmann::json{{"kty", "RSA"},
                          {"kid", kid_},
                          {"use", "sig"},
                          {"alg", "RS256"},
                          {"n", bn_b64(key_, OSSL_PKEY_PARAM_RSA_N)},
                          {"e", bn_b64(key_, OSSL_PKEY_PARAM_RSA_E)}}
        .dump();
}

// The header goes in as given, unchecked, while the signature is RS256 whatever the header says.
// That lets a test name another alg or kid over a genuine signature.
std::string TestRsaKey::sign(const std::string& header_json, const std::string& claims_json) const {
    const std::string input = base64url_encode(header_json) + "." + base64url_encode(claims_json);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t len = 0;
    // The call with a null buffer only asks for the largest signature size, 256 bytes for a
    // 2048-bit key.
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
        throw std::runtime_error("signing failed");
    }
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
        throw std::runtime_error("signing failed");
    }
    // The second call may report a shorter length than the buffer, so the tail is cut before
    // encoding.
    sig.resize(len);
    return input + "." + base64url_encode(sig);
}

std::string TestRsaKey::sign(const std::string& claims_json) const {
    return sign(nlohmann::json{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}}.dump(),
                claims_json);
}

std::string jwks_of(const std::vector<const TestRsaKey*>& keys) {
    nlohmann::json doc = {{"keys", nlohmann::json::array()}};
    // Parsed again so that the key nests as an object and not as a quoted string. An empty list
    // gives an empty "keys" array.
    for (const auto* k : keys) doc["keys"].push_back(nlohmann::json::parse(k->jwk()));
    return doc.dump();
}

// ---- the HTTP server

TinyHttp::TinyHttp() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        throw std::runtime_error("TinyHttp: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    // Started last, because serve() reads the socket and the other members at once.
    thread_ = std::thread([this] { serve(); });
}

TinyHttp::~TinyHttp() {
    {
        // stop_ is atomic, yet it is set under the lock: otherwise serve() could test its wait
        // condition, miss the notification and sleep on, and the join would hang.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    released_.notify_all();
    // Joined before the socket is closed, as the thread still polls it.
    thread_.join();
    ::close(listen_fd_);
}

void TinyHttp::reply(int status, std::string body) {
    // A held request takes its reply when it is let go, so a reply set during the hold is the one
    // it gets.
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
}

void TinyHttp::hold(bool held) {
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    released_.notify_all();
}

std::string TinyHttp::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TinyHttp::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 20 ms limit is how soon an idle server notices stop_.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::string request;
        char buf[4096];
        // Reads up to the blank line that ends the headers, or until 64 KiB, 5 seconds of silence
        // or a closed connection. Method and path are not looked at, and connections are served
        // one after another.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 5000) <= 0) break;
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // Counted before the wait, so a test can see that a request has arrived while its answer
        // is still held.
        ++requests_;
        std::string answer;
        {
            std::unique_lock lock(mutex_);
            // stop_ also ends the wait, so a test may finish with a request still held.
            released_.wait(lock, [&] { return !held_ || stop_; });
            answer = "HTTP/1.1 " + std::to_string(status_) +
                     " X\r\nContent-Type: application/json" +
                     "\r\nContent-Length: " + std::to_string(body_.size()) +
                     "\r\nConnection: close\r\n\r\n" + body_;
        }
        std::size_t done = 0;
        while (done < answer.size()) {
            // send may take just a part, hence the loop. MSG_NOSIGNAL turns a client that has gone
            // into an error instead of a signal that ends the test process.
            const auto n = ::send(fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
}

// ---- the broker

std::uint16_t free_port() {
    // Binding to port 0 lets the kernel choose. The port is not reserved after the return, so
    // nobody listens there until a caller does.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

namespace {

bool port_answers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

Broker::Broker(bool persistence, std::uint16_t port) : port_(port ? port : free_port()) {
    // Process id and counter keep apart the folders of several brokers and of test programs
    // running side by side.
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("pig_broker_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(dir_);
    {
        std::ofstream conf(dir_ / "mosquitto.conf");
        conf << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n";
        if (persistence) {
            // The empty last part gives the path its trailing slash, which mosquitto needs because
            // it appends the file name directly.
            conf << "persistence true\npersistence_location " << (dir_ / "").string() << "\n";
        }
    }
    // The broker drops root's rights to its own user, which must be able to write there.
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    // A constructor that throws runs no destructor, so the folder is removed here. The error_code
    // keeps a failed removal from replacing the exception.
    try {
        start();
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        throw;
    }
}

Broker::~Broker() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void Broker::start() {
    if (pid_ > 0) return;
    // Built before the fork: the child of a process with threads should do no more than plain
    // system calls before execl.
    const std::string conf = (dir_ / "mosquitto.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool exited = false;
    // Ends early when the child has exited, for example because the program is not installed,
    // instead of waiting out the deadline. A failed fork skips the wait.
    const bool up = pid_ > 0 && pig::test::eventually([&] {
                        int status = 0;
                        exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
                        return exited || port_answers(port_);
                    });
    // waitpid has already collected the child, so its pid may be reused and stop() must not signal
    // it.
    if (exited) pid_ = -1;
    if (!up || exited) {
        throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_));
    }
}

void Broker::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);  // it writes its persistence file on the way out
    // Waits for the exit, so the persistence file is written before a later start() reads it or
    // the destructor removes the folder.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// ---- the subscriber

Subscriber::Subscriber(std::uint16_t port, std::vector<std::string> topics, std::string client_id)
    : topics_(std::move(topics)) {
    mosquitto_lib_init();
    // Without an id the library makes one up, which it allows only for a clean session. With an id
    // the broker keeps the subscriptions and queued messages for the next client of that name.
    const bool clean = client_id.empty();
    mosq_ = mosquitto_new(clean ? nullptr : client_id.c_str(), clean, this);
    if (!mosq_) throw std::runtime_error("mosquitto_new failed");
    // The callbacks run on the library's thread. Subscribing here, and not once after connecting,
    // renews the subscriptions after a broker restart. topics_ needs no lock because it does not
    // change after construction.
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
        if (rc != 0) return;
        for (const auto& t : static_cast<Subscriber*>(self)->topics_) {
            mosquitto_subscribe(m, nullptr, t.c_str(), 1);
        }
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
        auto* s = static_cast<Subscriber*>(self);
        std::lock_guard lock(s->mutex_);
        s->subscribed_ = true;
        s->cv_.notify_all();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
        auto* s = static_cast<Subscriber*>(self);
        std::lock_guard lock(s->mutex_);
        // Copied by length, since the library frees the message after the callback and the payload
        // has no terminator.
        s->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload),
                                                      static_cast<std::size_t>(m->payloadlen))});
        s->cv_.notify_all();
    });
    mosquitto_reconnect_delay_set(mosq_, 1, 2, false);
    // Does not wait for the broker: the loop thread makes the connection, and the callbacks are
    // already set by then.
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
    mosquitto_loop_start(mosq_);
}

Subscriber::~Subscriber() {
    // Must come first: loop_stop without force waits for the thread, which ends after a
    // disconnect.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

bool Subscriber::wait_subscribed() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, pig::test::kEventDeadline, [&] { return subscribed_; });
}

bool Subscriber::wait_count(std::size_t n) {
    std::unique_lock lock(mutex_);
    // Counts from construction on, as messages() copies the list without emptying it. At the
    // deadline the result is false.
    return cv_.wait_for(lock, pig::test::kEventDeadline, [&] { return messages_.size() >= n; });
}

std::vector<Subscriber::Message> Subscriber::messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace pig::server::test
