// The server address: the resource, its fallbacks, the run-wide override and the command
// line's HOST:PORT form.
#include "app/server_address.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/resources.hpp"
#include "log/log.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using pig::app::ServerAddress;

namespace {

// Each test gets its own resource root in a temporary directory. Root, log capture and address
// override are shared by the process, so TearDown puts them back.
class ServerAddressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(tmp_.path() / "Config");
        saved_ = pig::engine::Resources::root();
        pig::engine::Resources::set_root(tmp_.path());
        // Only error lines are kept, so other messages do not disturb the count of one error per
        // bad resource.
        pig::log::set_log_capture([this](pig::log::LogLevel level, std::string_view line) {
            if (level == pig::log::LogLevel::error) errors.emplace_back(line);
        });
        // An override left from elsewhere would win over the file that the test writes.
        pig::app::clear_server_address();
    }
    void TearDown() override {
        pig::app::clear_server_address();
        pig::log::set_log_capture({});
        pig::engine::Resources::set_root(saved_);
    }
    // Replaces any earlier content. The stream is a temporary, so the file is closed and complete
    // when the statement ends.
    void write(const std::string& text) {
        std::ofstream(tmp_.path() / "Config" / "server.json") << text;
    }

    std::vector<std::string> errors;
    pig::test::TempDir tmp_{"pig-server-address"};
    fs::path saved_;
};

const ServerAddress kDefault{std::string(pig::app::kDefaultServerHost),
                             pig::app::kDefaultServerPort};

TEST_F(ServerAddressTest, TheResourceGivesHostAndPort) {
    write(R"({"host": "games.example.org", "port": 5123})");
    EXPECT_EQ(pig::app::server_address(), (ServerAddress{"games.example.org", 5123}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ServerAddressTest, AnUnusableResourceFallsBackToTheDefaultWithOneErrorLine) {
    // Several ports would pass after a careless conversion: 4800.5 cut to a whole number is 4800,
    // and -1 in 16 unsigned bits is 65535. The value 65536 is one above the highest port.
    const char* cases[] = {
        nullptr,                             // missing
        "not json",                          //
        R"({"port": 4800})",                 // no host
        R"({"host": "", "port": 4800})",     // empty host
        R"({"host": "h", "port": "4800"})",  // port as text
        R"({"host": "h", "port": 0})",       //
        R"({"host": "h", "port": 65536})",   //
        R"({"host": "h", "port": 4800.5})",  //
        R"({"host": "h", "port": -1})",      //
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text ? text : "(missing)");
        // Removing first makes the null case a missing file; where there is no file yet, remove
        // simply returns false.
        fs::remove(tmp_.path() / "Config" / "server.json");
        if (text) write(text);
        errors.clear();
        EXPECT_EQ(pig::app::server_address(), kDefault);
        // The list was emptied just before, so one line in every case shows that the resource is
        // read again at each call and complains once.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Config/server"), std::string::npos) << errors[0];
    }
}

TEST_F(ServerAddressTest, TheOverrideWinsUntilCleared) {
    write(R"({"host": "from-file", "port": 5000})");
    pig::app::set_server_address("from-flag", 6000);
    EXPECT_EQ(pig::app::server_address(), (ServerAddress{"from-flag", 6000}));
    // Clearing brings back the file's address, not the default: the override hides the resource
    // without changing it.
    pig::app::clear_server_address();
    EXPECT_EQ(pig::app::server_address(), (ServerAddress{"from-file", 5000}));
}

TEST_F(ServerAddressTest, AnInvalidOverrideIsRefusedAndChangesNothing) {
    // A valid override comes first, so a refused call that cleared or partly changed it would
    // show. In 16 bits 70000 would become 4464, a valid port, so the range has to be checked
    // before any narrowing.
    pig::app::set_server_address("kept", 7000);
    EXPECT_THROW(pig::app::set_server_address("", 7001), std::invalid_argument);
    EXPECT_THROW(pig::app::set_server_address("h", 0), std::invalid_argument);
    EXPECT_THROW(pig::app::set_server_address("h", 70000), std::invalid_argument);
    EXPECT_EQ(pig::app::server_address(), (ServerAddress{"kept", 7000}));
}

TEST(ParseServerAddress, TheCommandLineForms) {
    struct Case {
        const char* text;
        std::optional<ServerAddress> expected;
    };
    // Ports 1 and 65535 are the accepted limits. The brackets mark where an IPv6 host ends and are
    // not part of the result; without them "::1:4700" is refused, because its last group could
    // belong to the address.
    const Case cases[] = {
        {"127.0.0.1:4700", ServerAddress{"127.0.0.1", 4700}},
        {"games.example.org:1", ServerAddress{"games.example.org", 1}},
        {"localhost:65535", ServerAddress{"localhost", 65535}},
        {"[::1]:4700", ServerAddress{"::1", 4700}},
        {"localhost", std::nullopt},
        {"localhost:", std::nullopt},
        {":4700", std::nullopt},
        {"[]:4700", std::nullopt},
        {"::1:4700", std::nullopt},
        {"localhost:0", std::nullopt},
        {"localhost:65536", std::nullopt},
        {"localhost:47x0", std::nullopt},
        {"localhost:-5", std::nullopt},
        {"localhost: 4700", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares optionals, so a refused form must give no value at all, not an empty address.
        EXPECT_EQ(pig::app::parse_server_address(c.text), c.expected);
    }
}

}  // namespace
