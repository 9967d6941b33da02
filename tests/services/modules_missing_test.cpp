// Without the modules (an empty module folder): each service fails as it does when it is
// unavailable, nothing crashes, and each missing module is logged once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "services/http_client.hpp"
#include "services/http_module.hpp"
#include "services/module_loader.hpp"
#include "services/notifier.hpp"
#include "services/oidc_http.hpp"
#include "services/push_mqtt.hpp"
#include "temp_dir.hpp"

using namespace pig::services;

namespace {

class NoModules : public ::testing::Test {
  protected:
    // The module folders and the log capture belong to the whole process, not to this object, so
    // whatever is set here has to be undone in the destructor.
    NoModules() {
        set_module_dirs({empty.path()});
        pig::log::log_quiet();
        pig::log::set_log_capture([this](pig::log::LogLevel l, std::string_view line) {
            if (l == pig::log::LogLevel::error) errors.emplace_back(line);
        });
    }
    ~NoModules() override {
        // The capture holds this, so it is removed before the fixture goes, and first, so that
        // nothing logged by the two resets below is collected.
        pig::log::set_log_capture({});
        set_module_dirs({});
        Notifier::reset();
    }
    // Counts lines, not occurrences: the comparison adds 0 or 1 for a line, even when the text is
    // in it twice.
    std::size_t errors_with(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& e : errors) n += e.find(part) != std::string::npos;
        return n;
    }

    pig::test::TempDir empty{"pig-no-modules"};
    std::vector<std::string> errors;
};

TEST_F(NoModules, AMissingModuleIsLoggedOnceWithWhereItWasLookedFor) {
    EXPECT_EQ(module_symbol("libpig_http.so", "pig_http_module"), nullptr);
    // The second lookup must fail like the first but add no line, hence the single error expected
    // below.
    EXPECT_EQ(module_symbol("libpig_http.so", "pig_http_module"), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("libpig_http.so"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(empty.path().string()), std::string::npos) << errors[0];
}

TEST_F(NoModules, AModuleThatDoesNotLoadIsLoggedAndGivesNothing) {
    {
        // A file with the right name but no library in it gets past the search and fails at
        // loading, which has a message of its own. It is closed before the lookup so that its
        // content is on disk.
        std::FILE* f = std::fopen((empty.path() / "libpig_http.so").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a library", f);
        std::fclose(f);
    }
    EXPECT_EQ(module_symbol("libpig_http.so", "pig_http_module"), nullptr);
    EXPECT_EQ(errors_with("did not load"), 1u);
}

TEST_F(NoModules, HttpRequestsEndAsNoAnswer) {
    struct Case {
        std::string url;
        HttpResult::Kind kind;
    };
    // An address of the wrong kind still ends as data_error, so the missing module does not hide
    // the difference between a bad URL and no connection.
    for (const Case& c : {Case{"http://127.0.0.1:9/x", HttpResult::Kind::connection_error},
                          Case{"ftp://127.0.0.1/x", HttpResult::Kind::data_error}}) {
        auto request = HttpClient::current().get(c.url, HttpOptions{});
        // The very first poll() must have the result. The post below relies on this too, as it
        // reads its result without checking that there is one.
        const auto r = request->poll();
        ASSERT_TRUE(r.has_value()) << c.url;
        EXPECT_EQ(r->kind, c.kind) << c.url;
        EXPECT_EQ(HttpClient::current().post(c.url, "b", "text/plain", {})->poll()->kind, c.kind);
    }
    // The sign-in's requests fail as with no network.
    EXPECT_THROW(http_get("http://127.0.0.1:9/x"), std::runtime_error);
    EXPECT_THROW(http_post_form("http://127.0.0.1:9/x", {{"a", "b"}}), std::runtime_error);
    // Six requests were made above, four in the loop and two for the sign-in, and together they
    // leave one line.
    EXPECT_EQ(errors_with("libpig_http.so"), 1u);
}

TEST_F(NoModules, PushCannotStartButGivesItsToken) {
    auto push = make_mqtt_push({"127.0.0.1", 1883}, "tok");
    // The second round shows that the failure is repeated to the caller but not to the log.
    for (int i = 0; i < 2; ++i) {
        std::optional<PushTask> checked;
        // The callback writes to a local of this loop, and the next line reads it, so it has to
        // run before check_dependencies() returns.
        push->check_dependencies([&](const PushTask& t) { checked = t; });
        ASSERT_TRUE(checked.has_value());
        EXPECT_EQ(checked->stato, PushTask::Stato::fallito);
        EXPECT_EQ(checked->errori, std::vector<std::string>{"the MQTT client could not start"});
    }
    std::string token;
    // The token is the one handed in at creation, so it needs no client.
    push->get_token([&](const PushTask& t) { token = t.risultato; });
    EXPECT_EQ(token, "tok");
    // Polling with no client behind it must do nothing harmful.
    push->poll();
    EXPECT_EQ(errors_with("libpig_mqtt.so"), 1u);
}

// The bus address names a socket that does not exist, so no notice can reach the desktop of
// whoever runs the test. Both notices are refused, yet each of the two log lines appears once.
TEST_F(NoModules, DesktopNoticesAreUnavailable) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    Notifier::set_focus(Notifier::Fuoco::dietro);
    EXPECT_FALSE(Notifier::notify("Pig", "one"));
    EXPECT_FALSE(Notifier::notify("Pig", "two"));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(errors_with("desktop notices unavailable"), 1u);
    EXPECT_EQ(errors_with("libpig_notices.so"), 1u);
}

}  // namespace
