// The desktop push service against a real mosquitto that the test starts on a free loopback
// port with a folder of its own, and the pure parts (broker address, payload, device token).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>

#include "engine/settings.hpp"
#include "services/modules/mqtt_push.hpp"
#include "temp_dir.hpp"
#include "test_wait.hpp"

namespace {

using pig::services::BrokerAddress;
using pig::services::DatiMessaggio;
using pig::services::MqttPush;
using pig::services::PushTask;
using pig::test::eventually;

// The port in the address is left at 0, which makes the kernel choose a free one; getsockname()
// then reads back which. The socket is closed before returning so that a broker can bind the same
// port.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname() reads this as the size of the buffer before writing the real length to it, so
    // it must be set first.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// True when something accepts a connection on the port. The connection is closed at once and no
// MQTT is spoken, so this tells that the broker listens and no more.
bool answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A broker of the test's own, stopped by its process id.
class Broker {
  public:
    // Returns once the port accepts connections, so a test may connect on its next line. If the
    // broker cannot be run, the wait runs out and the constructor throws.
    Broker(const pig::test::TempDir& dir, int port) : port_(port) {
        const auto conf = dir.path() / "mosquitto.conf";
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the fork; the child finds it complete. Without persistence, what the
        // broker holds for absent clients lasts as long as its process.
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                            << "persistence false\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Runs in the child, which shares the test's output until these two descriptors are
            // replaced. execl() returns only on failure, and _exit() then leaves without running
            // the test program's exit handlers or flushing its buffers a second time.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(MOSQUITTO_BROKER, MOSQUITTO_BROKER, "-c", conf.c_str(), nullptr);
            ::_exit(127);
        }
        if (!eventually([&] { return answers(port_); })) throw std::runtime_error("no broker");
    }
    ~Broker() { stop(); }
    void stop() {
        // May be called more than once: after the first call pid_ is -1. The check matters because
        // kill() with -1 signals every process it may, and with 0 the caller's own group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    int port_;
    pid_t pid_ = -1;
};

// Publishes as the game server does, QoS 1, and waits until the broker has it.
void publish(int port, const std::string& topic, const std::string& payload) {
    // The client has no thread, so the mosquitto_loop() calls below do all its network work. An
    // ASSERT that fails here leaves this function but not the test that called it.
    mosquitto_lib_init();
    // No client id is given, so the library makes one up, which it allows just for a clean
    // session.
    mosquitto* m = mosquitto_new(nullptr, true, nullptr);
    ASSERT_EQ(mosquitto_connect(m, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
    int mid = 0;
    // The last two arguments are QoS 1 and no retain. The broker therefore does not keep the
    // message for later subscribers, so a client that was away can get it only through a session
    // of its own.
    ASSERT_EQ(mosquitto_publish(m, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, false),
              MOSQ_ERR_SUCCESS);
    // At most 50 rounds of up to 100 ms, about 5 s, so a broker that stops reading cannot hang the
    // test. The round after it gives the broker's answers time to come in.
    for (int i = 0; i < 50 && mosquitto_want_write(m); ++i) mosquitto_loop(m, 100, 1);
    mosquitto_loop(m, 100, 1);
    mosquitto_disconnect(m);
    mosquitto_loop(m, 100, 1);
    mosquitto_destroy(m);
}

// Collects the data of the messages raised. The handler keeps this, so the push service must not
// be polled once its Receiver is gone.
class Receiver {
  public:
    explicit Receiver(MqttPush& p) : push_(p) {
        p.message_received.subscribe(
            [this](const pig::services::MessaggioPush& m) { got.push_back(m.data); });
    }
    // Polls in every round, as messages are raised from poll(). More than n messages also satisfy
    // it, and those already in got count.
    bool wait_for(std::size_t n) {
        return eventually([&] {
            push_.poll();
            return got.size() >= n;
        });
    }
    std::vector<DatiMessaggio> got;

  private:
    MqttPush& push_;
};

// The answer can come after the wait has run out and this function has returned, so the flag lives
// on the heap and the callback owns a share of it. 0 means no answer yet, 1 accepted and 2 failed;
// a failure ends the wait at once instead of using up its time.
bool subscribed(MqttPush& p, const std::string& topic) {
    auto done = std::make_shared<std::atomic<int>>(0);
    p.subscribe(topic, [done](const PushTask& t) {
        done->store(t.stato == PushTask::Stato::completato ? 1 : 2);
    });
    return eventually([&] { return done->load() != 0; }) && done->load() == 1;
}

// Here a plain local is enough because check_dependencies() calls back before it returns, broker
// or not. True means that the client started, not that it is connected.
bool started(MqttPush& p) {
    bool ok = false;
    p.check_dependencies([&](const PushTask& t) { ok = t.stato == PushTask::Stato::completato; });
    return ok;
}

const std::string kInvito =
    R"({"sender":"gioco_base","gioco_base_cmd":"giocare_con","gioco_base_id":"7"})";

class MqttTest : public ::testing::Test {
  protected:
    pig::test::TempDir dir{"pig-mqtt"};
    // Picked when the fixture is made, so a test can point the push service at the port before a
    // broker runs there.
    int port = free_port();
};

TEST_F(MqttTest, MessagesToTheDeviceAndToTheTopicArriveAsDataMaps) {
    Broker broker(dir, port);
    MqttPush push({"127.0.0.1", port}, pig::services::new_device_token());
    Receiver r(push);
    ASSERT_TRUE(started(push));
    // This wait also makes sure that the connection is up before anything is published.
    ASSERT_TRUE(subscribed(push, "pig/all"));
    // The test did not subscribe to this topic; the service does so itself for its own token.
    publish(port, "pig/device/" + push.token(), kInvito);
    publish(port, "pig/all", R"({"sender":"gioco_base","gioco_base_cmd":"partita_disponibile"})");
    // Nobody subscribed to this one. Were it delivered and collected, at() below would throw, as
    // it has no gioco_base_cmd.
    publish(port, "pig/other", R"({"sender":"gioco_base"})");
    ASSERT_TRUE(r.wait_for(2));
    // A set, so the order in which the two topics arrive does not matter.
    std::set<std::string> cmds;
    for (const auto& d : r.got) cmds.insert(d.at("gioco_base_cmd"));
    EXPECT_EQ(cmds, (std::set<std::string>{"giocare_con", "partita_disponibile"}));
}

TEST_F(MqttTest, WhatWasPublishedToTheDeviceWhileTheGameWasClosedArrivesAtTheNextStart) {
    Broker broker(dir, port);
    const std::string token = pig::services::new_device_token();
    {
        MqttPush first({"127.0.0.1", port}, token);
        ASSERT_TRUE(started(first));
        // Needed before the block ends: started() is true even without a connection, while an
        // accepted subscription proves that the broker knows this client.
        ASSERT_TRUE(subscribed(first, "pig/all"));
    }
    // No push client is connected now. The next one shares just the broker and the token with the
    // first, so the token is what brings it the message.
    publish(port, "pig/device/" + token, kInvito);
    MqttPush again({"127.0.0.1", port}, token);
    Receiver r(again);
    ASSERT_TRUE(started(again));
    ASSERT_TRUE(r.wait_for(1));
    EXPECT_EQ(r.got[0].at("gioco_base_id"), "7");
}

TEST_F(MqttTest, ABrokerThatComesUpLaterIsReachedWithoutTheGameWaiting) {
    MqttPush push({"127.0.0.1", port}, pig::services::new_device_token());
    Receiver r(push);
    ASSERT_TRUE(started(push));  // completes at once, broker or not
    EXPECT_FALSE(push.connected());
    Broker broker(dir, port);
    // Nothing is polled while waiting, so the connection has to come up in the background.
    ASSERT_TRUE(eventually([&] { return push.connected(); }));
    ASSERT_TRUE(subscribed(push, "pig/all"));
    publish(port, "pig/all", kInvito);
    EXPECT_TRUE(r.wait_for(1));
}

struct BrokerUrlCase {
    const char* url;
    std::optional<BrokerAddress> expected;
};

class BrokerUrl : public ::testing::TestWithParam<BrokerUrlCase> {};

TEST_P(BrokerUrl, IsReadStrictly) {
    EXPECT_EQ(pig::services::parse_broker_url(GetParam().url), GetParam().expected);
}

// A missing port becomes 1883, the brackets of an IPv6 address are dropped, and one closing slash
// is allowed. Ports run from 1 to 65535, so 0 and 65536 are refused, as are a user part, an empty
// host and another scheme. The cases are named by index because test names cannot hold the
// characters of a URL.
INSTANTIATE_TEST_SUITE_P(
    Push, BrokerUrl,
    ::testing::Values(BrokerUrlCase{"mqtt://127.0.0.1:1883", BrokerAddress{"127.0.0.1", 1883}},
                      BrokerUrlCase{"mqtt://broker.example", BrokerAddress{"broker.example", 1883}},
                      BrokerUrlCase{"mqtt://[::1]:65535", BrokerAddress{"::1", 65535}},
                      BrokerUrlCase{"mqtt://host:1/", BrokerAddress{"host", 1}},
                      BrokerUrlCase{"mqtt://host:0", std::nullopt},
                      BrokerUrlCase{"mqtt://host:65536", std::nullopt},
                      BrokerUrlCase{"mqtt://host:", std::nullopt},
                      BrokerUrlCase{"mqtt://host:12x", std::nullopt},
                      BrokerUrlCase{"mqtt://:1883", std::nullopt},
                      BrokerUrlCase{"mqtt://user@host:1883", std::nullopt},
                      BrokerUrlCase{"mqtt://[::1", std::nullopt},
                      BrokerUrlCase{"http://host:1883", std::nullopt},
                      BrokerUrlCase{"host:1883", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct PayloadCase {
    const char* payload;
    std::optional<DatiMessaggio> expected;
};

class Payload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(Payload, IsAJsonObjectOfTexts) {
    EXPECT_EQ(pig::services::parse_push_payload(GetParam().payload), GetParam().expected);
}

// A number is turned into its text, so 7 arrives as "7". An empty object is a valid message with
// no entries, which differs from nullopt, the result for anything that is not a complete JSON
// object.
INSTANTIATE_TEST_SUITE_P(
    Push, Payload,
    ::testing::Values(PayloadCase{R"({"a":"1","b":"x"})", DatiMessaggio{{"a", "1"}, {"b", "x"}}},
                      PayloadCase{R"({"n":7})", DatiMessaggio{{"n", "7"}}},
                      PayloadCase{"{}", DatiMessaggio{}}, PayloadCase{R"(["a"])", std::nullopt},
                      PayloadCase{"\"text\"", std::nullopt}, PayloadCase{"{\"a\":", std::nullopt},
                      PayloadCase{"", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Payload, OverTheLimitIsDropped) {
    // The value alone is as long as the limit and the JSON around it adds 8 bytes. The text is
    // otherwise valid, so its size is the one reason to refuse it.
    const std::string big = "{\"a\":\"" + std::string(pig::services::kMaxPushPayload, 'x') + "\"}";
    EXPECT_FALSE(pig::services::parse_push_payload(big));
}

TEST(DeviceToken, IsThirtyTwoUrlSafeCharactersMadeOnceAndKept) {
    pig::engine::MemorySettingsStore store;
    const std::string t = pig::services::device_token(store);
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(
        t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // The first call found an empty store, made a token and saved it; this one must read the same
    // back.
    EXPECT_EQ(pig::services::device_token(store), t);
    EXPECT_NE(pig::services::new_device_token(), t);
    // Nine characters with a slash break both rules, length and alphabet. A stored value like this
    // is replaced, not used.
    store.set_string(pig::services::kDeviceTokenKey, "short/bad");
    EXPECT_NE(pig::services::device_token(store), "short/bad");
}

}  // namespace
