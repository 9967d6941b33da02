// JSON resources: what is handed to the reader, and the one error line for each way a resource
// can be unusable.
#include "engine/json_resource.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/resources.hpp"
#include "log/log.hpp"
#include "temp_dir.hpp"

using namespace pig::engine;
namespace fs = std::filesystem;

namespace {

// Points Resources at a temporary folder and collects the error lines that a load logs. SetUp
// keeps the earlier root so that TearDown can put it back for later tests in the process.
class JsonResourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "Conf");
        saved_ = Resources::root();
        Resources::set_root(root_);
        pig::log::set_log_capture([this](pig::log::LogLevel level, std::string_view line) {
            // Lines of other levels are dropped, so the size of errors is the number of error
            // lines.
            if (level == pig::log::LogLevel::error) errors.emplace_back(line);
        });
    }
    void TearDown() override {
        // The capture holds this, so it is dropped before the fixture goes.
        pig::log::set_log_capture({});
        Resources::set_root(saved_);
    }
    void write(const std::string& name, const std::string& text) {
        // Resource paths carry no extension: write("ok", ...) makes Conf/ok.json, which is loaded
        // as Conf/ok. The temporary stream closes at the end of the statement, so the text is on
        // disk before the load.
        std::ofstream(root_ / "Conf" / (name + ".json")) << text;
    }

    std::vector<std::string> errors;
    pig::test::TempDir tmp_{"pig-json"};
    // Initialised from tmp_, so it has to stay declared after it.
    const fs::path root_ = tmp_.path();
    fs::path saved_;
};

TEST_F(JsonResourceTest, TheObjectReachesTheReader) {
    write("ok", R"({"roll": ["Tira"], "n": 3})");
    int n = 0;
    EXPECT_TRUE(load_json_resource("Conf/ok", "test table", "nothing read",
                                   [&n](const nlohmann::json& j) { n = j.at("n").get<int>(); }));
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(errors.empty());
}

TEST_F(JsonResourceTest, EachUnusableResourceIsOneErrorLineAndFalse) {
    write("broken", "{\"n\": ");
    write("list", "[1, 2]");
    write("typed", R"({"n": "three"})");
    write("refused", R"({"n": -1})");
    // The last two fail inside the reader: get<int>() throws nlohmann's type_error for "three",
    // and -1 trips the check that throws "n below 0". Both have to come back as false and one
    // line, not as an exception.
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {{"Conf/absent", "is missing"},
                 {"Conf/broken", "not JSON"},
                 {"Conf/list", "not a JSON object"},
                 {"Conf/typed", "type_error"},
                 {"Conf/refused", "n below 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        errors.clear();
        bool committed = false;
        const bool ok = load_json_resource(c.path, "test table", "defaults kept",
                                           [&committed](const nlohmann::json& j) {
                                               if (j.at("n").get<int>() < 0)
                                                   throw std::invalid_argument("n below 0");
                                               // Set after the check, so a reader that throws
                                               // leaves it false.
                                               committed = true;
                                           });
        EXPECT_FALSE(ok);
        EXPECT_FALSE(committed);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(std::string("test table ") + c.path), std::string::npos)
            << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("defaults kept"), std::string::npos) << errors[0];
    }
}

TEST(JsonObject, OnlyAnObjectIsAccepted) {
    EXPECT_EQ(parse_json_object(R"({"a": 1})").at("a"), 1);
    // [] and 3 are valid JSON but not objects; they throw the same exception type as text that
    // does not parse.
    for (const char* bad : {"", "nope", "[]", "3", "{\"a\": }"})
        EXPECT_THROW(parse_json_object(bad), std::invalid_argument) << bad;
}

}  // namespace
