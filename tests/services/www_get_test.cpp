// Downloads over a loopback HTTP peer: what reaches each callback, and that the request is
// released before either runs, also when the callback throws or the behaviour goes first.
#include "services/www_get.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "http_peer.hpp"
#include "log/log.hpp"
#include "services/modules/curl_http.hpp"
#include "test_wait.hpp"

using namespace pig::engine;
using namespace pig::services;
using services_test::HttpPeer;
using services_test::HttpReply;

namespace {

constexpr float kFrame = 1.0f / 60;

// Adds nothing to Behaviour; it is there to own the download routines.
class Host : public Behaviour {};

// The libcurl client, counting the requests alive.
class CountingClient : public HttpClient {
  public:
    std::atomic<int> live{0};
    std::unique_ptr<HttpRequest> get(const std::string& url, const HttpOptions& o) override {
        return std::make_unique<Counted>(inner_.get(url, o), live);
    }
    std::unique_ptr<HttpRequest> post(const std::string& url, const std::string& body,
                                      const std::string& type, const HttpOptions& o) override {
        return std::make_unique<Counted>(inner_.post(url, body, type, o), live);
    }

  private:
    // Its lifetime is the count: up when made, down when destroyed. The counter belongs to the
    // client, so a request must be gone before its client is.
    struct Counted : HttpRequest {
        Counted(std::unique_ptr<HttpRequest> r, std::atomic<int>& n)
            : inner(std::move(r)), live(n) {
            ++live;
        }
        ~Counted() override { --live; }
        std::optional<HttpResult> poll() override { return inner->poll(); }
        std::unique_ptr<HttpRequest> inner;
        std::atomic<int>& live;
    };
    CurlHttpClient inner_;
};

class Download : public ::testing::Test {
  protected:
    Download() {
        auto c = std::make_unique<CountingClient>();
        // The pointer is taken before ownership moves to HttpClient, and is good until the
        // destructor installs another client.
        client = c.get();
        HttpClient::install(std::move(c));
        pig::log::log_quiet();
        pig::log::set_log_capture([this](pig::log::LogLevel l, std::string_view line) {
            if (l == pig::log::LogLevel::error) errors.emplace_back(line);
        });
    }
    ~Download() override {
        // The engine goes first: its routines may still hold requests, and those count themselves
        // out on the client that the next line removes.
        e.clear();
        HttpClient::install(nullptr);
        // The options are shared by all downloads of the process, and some tests lower the size
        // limit or change the timeout.
        WWWGet::opzioni() = HttpOptions{};
        pig::log::set_log_capture({});
    }

    // Runs frames until a callback ran; records whether the request was still alive then.
    void get(const std::string& url, std::function<void()> throw_in_callback = {}) {
        ok.reset();
        no.reset();
        WWWGet::GetRequestTextRun(
            host, url,
            [this, throw_in_callback](const std::string& s) {
                // Read inside the callback because a request released just after it would look the
                // same from outside.
                live_in_callback = client->live.load();
                // Set before the throw, so that the wait below sees that the callback ran even
                // when it fails.
                ok = s;
                if (throw_in_callback) throw_in_callback();
            },
            [this, throw_in_callback](const std::string& s) {
                live_in_callback = client->live.load();
                no = s;
                if (throw_in_callback) throw_in_callback();
            });
        ASSERT_TRUE(pig::test::eventually([&] {
            // The download moves on only with the engine's frames, so the wait has to step it.
            e.step(kFrame);
            return ok || no;
        })) << "no callback for "
            << url;
    }

    Engine e;
    // Made from e, so it must stay declared after it.
    Host& host = e.create_object("Host").add<Host>();
    CountingClient* client = nullptr;
    std::optional<std::string> ok, no;
    // -1 means that no callback has run, which 0 could not tell from a released request.
    int live_in_callback = -1;
    std::vector<std::string> errors;
};

TEST_F(Download, ResultsReachTheRightCallbackWithTheirPrefix) {
    // The sizes and the silence work with the options below: 5000 bytes are over the limit of
    // 4096, so /grande fails in spite of its status 200, and /zitto is left to run into the 300 ms
    // timeout.
    HttpPeer peer([](const services_test::HttpRequestSeen& r) {
        if (r.target == "/testo") return HttpReply{200, "ciao mondo"};
        if (r.target == "/vuoto") return HttpReply{200, ""};
        if (r.target == "/grande") return HttpReply{200, std::string(5000, 'x')};
        if (r.target == "/rotto") return HttpReply{500, "oops"};
        if (r.target == "/zitto") return HttpReply{200, "", true};
        return HttpReply{404, "not here"};
    });
    WWWGet::opzioni().max_response_bytes = 4096;
    WWWGet::opzioni().timeout = std::chrono::milliseconds(300);
    const std::string refused = "http://127.0.0.1:" + std::to_string(services_test::unused_port());
    struct Caso {
        std::string url;
        // An empty body is a success, so /vuoto expects an empty text here, not nullopt.
        std::optional<std::string> ok;  // the body, when fncOk is due
        std::string no_prefix;          // else fncNo's text starts with it
    };
    const Caso casi[] = {
        {peer.url("/testo"), "ciao mondo", ""},
        {peer.url("/vuoto"), "", ""},
        {peer.url("/manca"), std::nullopt, "HTTP Error: "},
        {peer.url("/rotto"), std::nullopt, "HTTP Error: "},
        {refused + "/x", std::nullopt, "Error: "},
        {peer.url("/grande"), std::nullopt, "Error: "},
        {peer.url("/zitto"), std::nullopt, "Error: "},
        {"ftp://127.0.0.1/x", std::nullopt, "Error: "},
        {"file:///etc/passwd", std::nullopt, "Error: "},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.url);
        get(c.url);
        EXPECT_EQ(live_in_callback, 0) << "released before the callback";
        if (c.ok) {
            EXPECT_FALSE(no) << *no;
            EXPECT_EQ(ok, c.ok);
        } else {
            EXPECT_FALSE(ok);
            ASSERT_TRUE(no);
            // rfind() with position 0 looks at the start alone, so this means "starts with".
            EXPECT_EQ(no->rfind(c.no_prefix, 0), 0u) << *no;
            EXPECT_GT(no->size(), c.no_prefix.size()) << "with a message";
            if (c.no_prefix == "Error: ") {
                EXPECT_NE(no->rfind("HTTP Error: ", 0), 0u);
            }
        }
    }
}

TEST_F(Download, CallbackThatThrowsLeavesNoRequestAndIsLogged) {
    HttpPeer peer([](const services_test::HttpRequestSeen& r) {
        return r.target == "/ok" ? HttpReply{200, "x"} : HttpReply{404, ""};
    });
    // The first path ends in the success callback and the second, a 404, in the failure one; both
    // throw.
    for (const char* path : {"/ok", "/no"}) {
        SCOPED_TRACE(path);
        // Cleared so that the second path has to log an error of its own.
        errors.clear();
        get(peer.url(path), [] { throw std::runtime_error("callback broke"); });
        EXPECT_EQ(client->live.load(), 0);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find("callback broke"), std::string::npos);
    }
}

TEST_F(Download, EndingTheBehaviourCancelsTheDownload) {
    HttpPeer peer([](const services_test::HttpRequestSeen&) { return HttpReply{200, "", true}; });
    // Far longer than the test, so the download cannot end by itself and a count of 0 must come
    // from the cancelling.
    WWWGet::opzioni().timeout = std::chrono::seconds(120);
    bool called = false;
    WWWGet::GetRequestTextRun(
        host, peer.url("/zitto"), [&](const std::string&) { called = true; },
        [&](const std::string&) { called = true; });
    // Waits until the peer has seen the request, so that a transfer is really under way when the
    // behaviour is destroyed.
    ASSERT_TRUE(pig::test::eventually([&] {
        e.step(kFrame);
        return !peer.requests().empty();
    }));
    EXPECT_EQ(client->live.load(), 1);
    e.destroy(host);
    // The release is checked after one more frame, and neither callback may have run by then.
    e.step(kFrame);
    EXPECT_EQ(client->live.load(), 0) << "the routine ended with its behaviour";
    EXPECT_FALSE(called);
}

TEST(HttpUrl, OnlyHttpAndHttpsAddresses) {
    struct Caso {
        const char* url;
        bool ok;
    };
    for (Caso c : {Caso{"http://a", true}, Caso{"HTTPS://a/b", true}, Caso{"https://", false},
                   Caso{"ftp://a", false}, Caso{"file:///x", false}, Caso{"http:/a", false},
                   Caso{"", false}, Caso{"javascript:alert(1)", false}})
        EXPECT_EQ(is_http_url(c.url), c.ok) << c.url;
}

}  // namespace
