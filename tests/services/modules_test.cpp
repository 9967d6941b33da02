// The modules as the game gets them: found in the build tree, loaded only when a service is
// first used, and each service working through its usual entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "http_peer.hpp"
#include "services/http_module.hpp"
#include "services/module_loader.hpp"
#include "services/modules/curl_http.hpp"
#include "services/modules/mqtt_push.hpp"
#include "services/notices_module.hpp"
#include "services/oidc_http.hpp"
#include "test_wait.hpp"

using namespace pig::services;

namespace {

const std::string kModuleDir = std::string(PIG_BINARY_DIR) + "/lib/pig/";

bool loaded(const char* file) {
    void* h = ::dlopen((kModuleDir + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);  // drops only the reference NOLOAD took
    return h != nullptr;
}

// The push service is made at start; libmosquitto comes only with the first request.
TEST(Modules, PushLoadsItsModuleOnFirstRequest) {
    if (loaded(kMqttModuleFile)) GTEST_SKIP() << "loaded by an earlier test of this process";
    auto push = make_mqtt_push({"127.0.0.1", services_test::unused_port()}, "tok");
    push->poll();
    EXPECT_FALSE(loaded(kMqttModuleFile));
    std::optional<PushTask::Stato> stato;
    push->check_dependencies([&](const PushTask& t) { stato = t.stato; });
    EXPECT_TRUE(loaded(kMqttModuleFile));
    // The real client starts with no broker to reach (it retries in the background); only
    // the stand-in for a missing module fails here.
    EXPECT_EQ(stato, PushTask::Stato::completato);
}

TEST(Modules, EachIsFoundWithItsFactory) {
    struct Case {
        const char* file;
        const char* factory;
    };
    for (const Case& c : {Case{kHttpModuleFile, kHttpModuleFactory},
                          Case{kNoticesModuleFile, kNoticesModuleFactory},
                          Case{kMqttModuleFile, kMqttModuleFactory}}) {
        EXPECT_NE(module_symbol(c.file, c.factory), nullptr) << c.file;
        EXPECT_TRUE(loaded(c.file)) << c.file << " not from " << kModuleDir;
    }
}

TEST(Modules, HttpRequestsGoThroughTheModule) {
    services_test::HttpPeer peer([](const services_test::HttpRequestSeen& r) {
        if (r.method == "POST") return services_test::HttpReply{400, "seen " + r.body};
        return services_test::HttpReply{200, "ciao"};
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/x";

    auto request = HttpClient::current().get(url, HttpOptions{});
    std::optional<HttpResult> r;
    ASSERT_TRUE(pig::test::eventually([&] { return (r = request->poll()).has_value(); }));
    EXPECT_EQ(r->kind, HttpResult::Kind::success) << r->error;
    EXPECT_EQ(r->body, "ciao");

    // The sign-in's requests keep the body of an error status (the provider's reason).
    const RispostaHttp got = http_get(url);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.corpo, "ciao");
    const RispostaHttp posted = http_post_form(url, {{"a", "b c"}});
    EXPECT_EQ(posted.status, 400);
    EXPECT_EQ(posted.corpo, "seen a=b%20c");
}

TEST(Modules, NoticesStart) {
    auto* make = module_function<void(std::unique_ptr<DesktopNotices>&)>(kNoticesModuleFile,
                                                                         kNoticesModuleFactory);
    ASSERT_NE(make, nullptr);
    std::unique_ptr<DesktopNotices> notices;
    make(notices);
    ASSERT_NE(notices, nullptr);
    EXPECT_TRUE(notices->ready());
}

}  // namespace
