// The store's behaviour, run against both backends: SQLite files and a PostgreSQL server the
// test process starts itself (postgres_fixture.hpp). After the shared cases come the ones only
// one backend has: SQLite's WAL file, and PostgreSQL's shared use by several nodes, lost links
// and unreachable servers.
#include "server/storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <functional>
#include <pqxx/pqxx>
#include <set>
#include <thread>

#include "postgres_fixture.hpp"
#include "server/accounts.hpp"
#include "server/names.hpp"
#include "server/server.hpp"
#include "server/storage_schema.hpp"
#include "temp_dir.hpp"

namespace pig::server {
namespace {

namespace fs = std::filesystem;
using test::PostgresServer;

PinRecord pin(std::int32_t p) {
    return make_pin_record(p, 10);
}

enum class Store { sqlite, postgres };
void PrintTo(Store s, std::ostream* os) {
    *os << (s == Store::sqlite ? "sqlite" : "postgres");
}

class StorageTest : public ::testing::TestWithParam<Store> {
  protected:
    bool postgres() const { return GetParam() == Store::postgres; }

    // A new, empty database of the store under test.
    std::string fresh_db() {
        if (postgres()) return PostgresServer::shared().fresh_database();
        return (dir_.path() / ("pig" + std::to_string(files_++) + ".db")).string();
    }

    // Runs fixed schema text straight on the database, as an older or newer server left it.
    void exec_raw(const std::string& db, const std::string& sql) {
        if (postgres()) {
            pqxx::connection c(db);
            pqxx::work t(c);
            t.exec(sql);
            t.commit();
        } else {
            sqlite::Database raw(db);
            raw.exec(sql);
        }
    }

    // What a server of the given version writes as its version mark.
    std::string version_mark(int version) const {
        if (!postgres()) return "PRAGMA user_version = " + std::to_string(version);
        return "CREATE TABLE IF NOT EXISTS pig_schema (only_row BOOLEAN PRIMARY KEY DEFAULT "
               "TRUE CHECK (only_row), version INTEGER NOT NULL);"
               "INSERT INTO pig_schema(version) VALUES (" +
               std::to_string(version) + ")";
    }

    pig::test::TempDir dir_{"pig-storage"};
    int files_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Stores, StorageTest, ::testing::Values(Store::sqlite, Store::postgres),
                         [](const auto& info) {
                             return info.param == Store::sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(StorageTest, ReopenedDatabaseKeepsAccountsNamesAndFriendships) {
    const auto db = fresh_db();
    std::uint64_t a_id = 0, b_id = 0;
    {
        Storage s(db);
        EXPECT_EQ(s.schema_version(), Storage::kSchemaVersion);
        EXPECT_EQ(s.journal_mode(), postgres() ? "" : "wal");
        auto a = s.create_account("iss", "sub-a", pin(123456), 7, 99, 1000);
        auto b = s.create_account("", "", pin(654321), 8, 100, 1000);
        a_id = a.id;
        b_id = b.id;
        ASSERT_TRUE(s.set_name(a.id, "Anna", name_key("Anna")));
        s.set_friendship(a.id, b.id, FriendState::attivo);
        s.add_channel(a.id, "tok");
        s.set_pin(a_id, pin(222333));
        s.checkpoint();
    }
    Storage s(db);
    EXPECT_EQ(s.account_count(), 2u);
    const auto a = s.account(a_id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "Anna");
    EXPECT_EQ(a->auth, 7);
    EXPECT_EQ(a->link_code, 99u);
    EXPECT_EQ(s.account(b_id)->name, "");
    EXPECT_FALSE(s.account(b_id + 100));
    EXPECT_EQ(s.account_by_ext("iss", "sub-a")->id, a_id);
    EXPECT_FALSE(s.account_by_ext("other", "sub-a"));
    EXPECT_EQ(s.friendship(a_id, b_id), FriendState::attivo);
    EXPECT_FALSE(s.friendship(b_id, a_id));
    EXPECT_TRUE(pin_matches(*s.pin_record(b_id), 654321));
    EXPECT_TRUE(pin_matches(*s.pin_record(a_id), 222333));
    EXPECT_FALSE(pin_matches(*s.pin_record(a_id), 123456));
    EXPECT_FALSE(s.pin_record(b_id + 100));
    EXPECT_EQ(s.channels(a_id), std::vector<std::string>{"tok"});
}

TEST_P(StorageTest, DatabaseFromANewerServerIsRefused) {
    const auto db = fresh_db();
    exec_raw(db, version_mark(Storage::kSchemaVersion + 1));
    try {
        Storage s(db);
        FAIL() << "opened a database of a newer version";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("newer than this server"), std::string::npos)
            << e.what();
        if (!postgres()) {
            EXPECT_NE(dynamic_cast<const sqlite::Error*>(&e), nullptr);
        }
    }
}

TEST_P(StorageTest, EveryStepRunsFromAnEmptyDatabaseAndFromTheFirstVersion) {
    {
        Storage s(fresh_db());
        EXPECT_EQ(s.schema_version(), Storage::kSchemaVersion);
    }
    // Version 1 as its server left it: channels without their order.
    const auto db = fresh_db();
    const auto& first = kSchemaSteps.front();
    exec_raw(db, std::string(postgres() ? first.postgres : first.sqlite) + ";" + version_mark(1));
    exec_raw(db,
             "INSERT INTO accounts(pin_salt, pin_hash, pin_iter, auth, link_code, created) "
             "VALUES ('s', 'h', 1, 1, 1, 0);"
             "INSERT INTO channel_ids(account, token) VALUES (1, 'old')");
    Storage s(db);
    EXPECT_EQ(s.schema_version(), Storage::kSchemaVersion);
    EXPECT_EQ(s.channels(1), std::vector<std::string>{"old"});
    s.set_limits({50, 2});
    s.add_channel(1, "new1");
    s.add_channel(1, "new2");
    EXPECT_EQ(s.channels(1), (std::vector<std::string>{"new1", "new2"}));
    EXPECT_GT(s.create_account("", "", pin(1), 1, 1, 0).id, 1u);
}

TEST_P(StorageTest, NamesAreUniqueByFoldedKeyAndAnAccountMayKeepItsOwn) {
    Storage s(fresh_db());
    const auto a = s.create_account("", "", pin(111111), 1, 1, 0);
    const auto b = s.create_account("", "", pin(222222), 1, 2, 0);
    EXPECT_TRUE(s.set_name(a.id, "Anna", name_key("Anna")));
    EXPECT_FALSE(s.set_name(b.id, "ANNA", name_key("ANNA")));
    EXPECT_TRUE(s.set_name(a.id, "anna", name_key("anna")));  // its own key again
    EXPECT_EQ(s.account(a.id)->name, "anna");
    EXPECT_EQ(s.account_by_name_key(name_key("aNNa"))->id, a.id);
    EXPECT_TRUE(s.set_name(b.id, "Bruno", name_key("Bruno")));
    EXPECT_FALSE(s.set_name(b.id + 100, "Carla", name_key("Carla")));  // no such account
    EXPECT_FALSE(s.account_by_name_key(name_key("Carla")));
}

TEST_P(StorageTest, HostileTextIsStoredAsData) {
    Storage s(fresh_db());
    const auto a = s.create_account("", "", pin(111111), 1, 1, 0);
    const std::string evil = "x'); DROP TABLE accounts;--";
    EXPECT_TRUE(s.set_name(a.id, evil, name_key(evil)));
    s.add_channel(a.id, evil);
    s.add_push(a.id, evil, 1);
    EXPECT_EQ(s.account(a.id)->name, evil);
    EXPECT_EQ(s.channels(a.id), std::vector<std::string>{evil});
    EXPECT_EQ(s.pushes_for(a.id).at(0).data_json, evil);
    EXPECT_EQ(s.account_count(), 1u);
    // Digests are bytes of any value, zero included.
    PinRecord raw{{0, 1, 0, 255}, {0, 0, 39, 92}, 3};
    s.set_pin(a.id, raw);
    EXPECT_EQ(s.pin_record(a.id)->salt, raw.salt);
    EXPECT_EQ(s.pin_record(a.id)->hash, raw.hash);
}

TEST_P(StorageTest, DeletingAnAccountRemovesEverythingThatNamesIt) {
    Storage s(fresh_db());
    const auto a = s.create_account("i", "a", pin(111111), 1, 1, 0);
    const auto b = s.create_account("i", "b", pin(222222), 1, 2, 0);
    const auto c = s.create_account("i", "c", pin(333333), 1, 3, 0);
    s.set_friendship(a.id, b.id, FriendState::attivo);
    s.set_friendship(b.id, a.id, FriendState::n_a);
    s.set_friendship(b.id, c.id, FriendState::attivo);
    s.add_channel(a.id, "t1");
    s.add_push(a.id, "{}", 5);
    s.add_push(b.id, "{}", 5);

    EXPECT_TRUE(s.delete_account(a.id));
    EXPECT_FALSE(s.delete_account(a.id));
    EXPECT_FALSE(s.account(a.id));
    EXPECT_FALSE(s.friendship(b.id, a.id));
    EXPECT_TRUE(s.listed_by(a.id).empty());
    EXPECT_TRUE(s.channels(a.id).empty());
    EXPECT_TRUE(s.pushes_for(a.id).empty());
    EXPECT_EQ(s.pushes_for(b.id).size(), 1u);
    ASSERT_EQ(s.friends_of(b.id).size(), 1u);
    EXPECT_EQ(s.friends_of(b.id)[0].id, c.id);
    // A deleted id is never handed out again (old friend links must not reach a newcomer).
    const auto d = s.create_account("i", "a", pin(444444), 1, 4, 0);
    EXPECT_GT(d.id, c.id);
    // Rows for an account that is gone are refused, not kept as orphans.
    EXPECT_ANY_THROW(s.add_channel(a.id, "t2"));
    EXPECT_ANY_THROW(s.set_friendship(a.id, b.id, FriendState::attivo));
    // A second account for the same external identity is refused.
    EXPECT_ANY_THROW(s.create_account("i", "b", pin(555555), 1, 5, 0));
}

TEST_P(StorageTest, FriendsComeInTheOrderTheyWereAddedWithCurrentNames) {
    Storage s(fresh_db());
    const auto a = s.create_account("", "", pin(1), 1, 1, 0);
    const auto b = s.create_account("", "", pin(2), 1, 2, 0);
    const auto c = s.create_account("", "", pin(3), 1, 3, 0);
    s.set_friendship(a.id, c.id, FriendState::n_a);
    s.set_friendship(a.id, b.id, FriendState::attivo);
    s.set_friendship(a.id, c.id, FriendState::bloccato);  // update keeps the place
    s.set_friendship(c.id, b.id, FriendState::n_a);
    s.set_name(c.id, "Carla", name_key("Carla"));
    const auto rows = s.friends_of(a.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, c.id);
    EXPECT_EQ(rows[0].name, "Carla");
    EXPECT_EQ(rows[0].state, FriendState::bloccato);
    EXPECT_EQ(rows[1].id, b.id);
    EXPECT_EQ(rows[1].name, "");
    EXPECT_EQ(s.listed_by(b.id), (std::vector<std::uint64_t>{a.id, c.id}));
}

TEST_P(StorageTest, LimitsDropTheOldestPushesAndTheLeastRecentlyAddedChannels) {
    Storage s(fresh_db());
    const auto a = s.create_account("", "", pin(1), 1, 1, 0);
    const auto b = s.create_account("", "", pin(2), 1, 2, 0);
    s.set_limits({3, 2});

    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(s.add_push(a.id, "{\"n\":" + std::to_string(i) + "}", 100 + i));
    const auto b_push = s.add_push(b.id, "{}", 50);
    const auto kept = s.pushes_for(a.id);
    ASSERT_EQ(kept.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kept[i].id, ids[i + 2]);
        EXPECT_EQ(kept[i].recipient, a.id);
        EXPECT_EQ(kept[i].data_json, "{\"n\":" + std::to_string(i + 2) + "}");
        EXPECT_EQ(kept[i].created_unix, static_cast<std::int64_t>(102 + i));
    }
    auto pending = s.pending_pushes();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0].id, ids[2]);
    EXPECT_EQ(pending[3].id, b_push);
    EXPECT_EQ(s.delete_pushes_before(103), 2u);  // b's at 50 and a's at 102
    s.delete_push(ids[3]);
    pending = s.pending_pushes();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, ids[4]);

    s.add_channel(a.id, "zeta");
    s.add_channel(a.id, "alfa");
    s.add_channel(a.id, "zeta");  // known: becomes the newest, so "alfa" is the one to go
    s.add_channel(a.id, "mid");
    EXPECT_EQ(s.channels(a.id), (std::vector<std::string>{"mid", "zeta"}));
    s.remove_channel(a.id, "zeta");
    s.remove_channel(a.id, "never-added");
    EXPECT_EQ(s.channels(a.id), std::vector<std::string>{"mid"});
    EXPECT_TRUE(s.channels(b.id).empty());
}

// ---- SQLite only

TEST(SqliteStorage, FileFromANewerServerIsRefusedAndANewFileIsOwnerOnly) {
    pig::test::TempDir dir("pig-storage");
    const auto path = (dir.path() / "pig.db").string();
    { Storage s(path); }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    {
        sqlite::Database db(path);
        db.exec("PRAGMA user_version = 99");
    }
    EXPECT_THROW(Storage s(path), sqlite::Error);
}

// ---- PostgreSQL only

// Two server nodes on one database, racing on what the SQLite store gets right by having one
// writer: account ids, name keys, and the per-account limits.
TEST(PostgresStorage, TwoNodesRacingKeepIdsNamesAndLimitsRight) {
    const auto db = PostgresServer::shared().fresh_database();
    Storage node_a(db), node_b(db);
    constexpr int kPerNode = 150;
    constexpr std::size_t kPushes = 10, kChannels = 8;
    node_a.set_limits({kPushes, kChannels});
    node_b.set_limits({kPushes, kChannels});
    const auto recipient = node_a.create_account("", "", pin(1), 1, 1, 0).id;

    struct Result {
        std::vector<std::uint64_t> accounts;
        std::vector<bool> named;
        std::vector<std::int64_t> pushes;
    };
    Result ra, rb;
    // Each round both nodes start together; between rounds a third node looks at the limits,
    // which must hold after every round, not only once the racing stops.
    Storage observer(db);
    std::size_t most_pushes = 0, most_channels = 0;
    std::string observer_error;
    auto between_rounds = [&]() noexcept {
        try {
            most_pushes = std::max(most_pushes, observer.pushes_for(recipient).size());
            most_channels = std::max(most_channels, observer.channels(recipient).size());
        } catch (const std::exception& e) {
            observer_error = e.what();
        }
    };
    std::barrier rounds(2, between_rounds);
    auto node = [&](Storage& s, Result& r, const std::string& tag) {
        for (int k = 0; k < kPerNode; ++k) {
            rounds.arrive_and_wait();
            r.accounts.push_back(s.create_account("", "", pin(k), 1, 1, 0).id);
            const std::string name = "Name" + std::to_string(k);
            r.named.push_back(s.set_name(r.accounts.back(), name, name_key(name)));
            r.pushes.push_back(s.add_push(recipient, "{}", k));
            s.add_channel(recipient, tag + std::to_string(k));
        }
        rounds.arrive_and_wait();
    };
    std::thread ta([&] { node(node_a, ra, "a"); });
    std::thread tb([&] { node(node_b, rb, "b"); });
    ta.join();
    tb.join();
    EXPECT_EQ(observer_error, "");
    EXPECT_EQ(most_pushes, kPushes);
    EXPECT_EQ(most_channels, kChannels);

    std::set<std::uint64_t> ids(ra.accounts.begin(), ra.accounts.end());
    ids.insert(rb.accounts.begin(), rb.accounts.end());
    EXPECT_EQ(ids.size(), 2u * kPerNode);
    EXPECT_EQ(node_b.account_count(), 2u * kPerNode + 1);
    for (int k = 0; k < kPerNode; ++k) {
        ASSERT_NE(ra.named[k], rb.named[k]) << "name " << k << ": exactly one node gets it";
        const auto owner = node_a.account_by_name_key(name_key("Name" + std::to_string(k)));
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->id, ra.named[k] ? ra.accounts[k] : rb.accounts[k]);
    }
    std::vector<std::int64_t> all = ra.pushes;
    all.insert(all.end(), rb.pushes.begin(), rb.pushes.end());
    std::sort(all.begin(), all.end());
    const auto kept = node_a.pushes_for(recipient);
    ASSERT_EQ(kept.size(), kPushes);
    for (std::size_t i = 0; i < kPushes; ++i) EXPECT_EQ(kept[i].id, all[all.size() - kPushes + i]);
    EXPECT_EQ(node_b.channels(recipient).size(), kChannels);
}

TEST(PostgresStorage, NodesStartingTogetherOnAnEmptyDatabaseMigrateItOnce) {
    constexpr int kNodes = 4;
    for (int round = 0; round < 3; ++round) {
        const auto db = PostgresServer::shared().fresh_database();
        std::barrier start(kNodes);
        std::vector<std::string> errors(kNodes);
        std::vector<std::thread> nodes;
        for (int n = 0; n < kNodes; ++n) {
            nodes.emplace_back([&, n] {
                start.arrive_and_wait();
                try {
                    Storage s(db);
                    if (s.schema_version() != Storage::kSchemaVersion) errors[n] = "old version";
                } catch (const std::exception& e) {
                    errors[n] = e.what();
                }
            });
        }
        for (auto& t : nodes) t.join();
        for (int n = 0; n < kNodes; ++n) EXPECT_EQ(errors[n], "") << "node " << n;
        pqxx::connection c(db);
        pqxx::work t(c);
        EXPECT_EQ(t.exec("SELECT COUNT(*) FROM pig_schema")[0][0].as<int>(), 1);
    }
}

TEST(PostgresStorage, ALostLinkIsMadeAgainOnceAndADownServerFailsTheCall) {
    PostgresServer pg;  // its own, since this one is stopped
    const auto db = pg.fresh_database();
    Storage s(db);
    const auto a = s.create_account("", "", pin(1), 1, 1, 0);
    {
        pqxx::connection admin(pg.uri("postgres"));
        pqxx::work t(admin);
        t.exec(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
            "WHERE datname <> 'postgres' AND pid <> pg_backend_pid()");
        t.commit();
    }
    EXPECT_EQ(s.account(a.id)->id, a.id);
    EXPECT_TRUE(s.set_name(a.id, "Anna", name_key("Anna")));

    pg.stop();
    EXPECT_THROW(s.account_count(), std::runtime_error);
    pg.start();
    EXPECT_EQ(s.account_count(), 1u);
    EXPECT_EQ(s.account_by_name_key(name_key("Anna"))->id, a.id);
}

TEST(PostgresStorage, AnUnreachableServerFailsTheStartWithoutShowingThePassword) {
    // A port nothing listens on: the shared server's, after it is known to be elsewhere.
    PostgresServer pg;
    const auto port = pg.port();
    pg.stop();
    const std::string uri =
        "postgresql://pig:s3cret-pw@127.0.0.1:" + std::to_string(port) + "/pig?connect_timeout=5";
    for (const auto& attempt :
         {std::function<void()>([&] { Storage s(uri); }), std::function<void()>([&] {
              ServerConfig config;
              config.db_path = uri;
              Server server(config);
              server.start();
          })}) {
        try {
            attempt();
            ADD_FAILURE() << "started against a server that is down";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("cannot connect to PostgreSQL at postgresql://pig:***@127.0.0.1:" +
                                std::to_string(port)),
                      std::string::npos)
                << what;
            EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
        }
    }
}

TEST(DatabaseNames, PasswordsAreLeftOutOfWhatIsShown) {
    const struct {
        const char* db;
        const char* shown;
    } cases[] = {
        {"/var/lib/pig/pig.db", "/var/lib/pig/pig.db"},
        {":memory:", ":memory:"},
        {"postgresql://pig@db:5432/pig", "postgresql://pig@db:5432/pig"},
        {"postgresql://pig:pw@db:5432/pig", "postgresql://pig:***@db:5432/pig"},
        {"postgres://pig:p%40ss@db/pig", "postgres://pig:***@db/pig"},
        {"postgresql://pig:pw@db/pig?sslmode=require&password=x&application_name=a",
         "postgresql://pig:***@db/pig?sslmode=require&password=***&application_name=a"},
        {"postgresql:///pig?host=/run/postgresql&password=x",
         "postgresql:///pig?host=/run/postgresql&password=***"},
        {"postgresql://db/pig?user=pig", "postgresql://db/pig?user=pig"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_db(c.db), c.shown) << c.db;
    EXPECT_TRUE(is_postgres_uri("postgres://x"));
    EXPECT_TRUE(is_postgres_uri("postgresql://x"));
    EXPECT_FALSE(is_postgres_uri("postgresql.db"));
    EXPECT_FALSE(is_postgres_uri("./postgres://x"));
}

}  // namespace
}  // namespace pig::server
