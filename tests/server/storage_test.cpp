/*
 * Checks what the storage keeps, finds, refuses and removes. File-backed tests use a folder of
 * their own and close one Storage before opening the next, so the second sees just what reached
 * the disk; the others use an in-memory database that ends with its object. Accounts are made
 * first, because names, friendships, channels and pushes all hang on their ids.
 */
#include "server/storage.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "server/accounts.hpp"
#include "server/names.hpp"

namespace pig::server {
namespace {

namespace fs = std::filesystem;

class TempDb : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart. The folder is removed first in case
        // an earlier run with the same pid left one behind.
        dir_ = fs::temp_directory_path() /
               ("pig_server_storage_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path() const { return (dir_ / "pig.db").string(); }

    fs::path dir_;
};

PinRecord pin(std::int32_t p) {
    return make_pin_record(p, 10);
}

TEST_F(TempDb, ReopenedFileKeepsAccountsNamesAndFriendshipsInWalMode) {
    // Kept outside the block, since the first Storage has to be destroyed before the file is
    // opened again.
    std::uint64_t a_id = 0, b_id = 0;
    {
        Storage s(path());
        EXPECT_EQ(s.schema_version(), Storage::kSchemaVersion);
        EXPECT_EQ(s.journal_mode(), "wal");
        auto a = s.create_account("iss", "sub-a", pin(123456), 7, 99, 1000);
        auto b = s.create_account("", "", pin(654321), 8, 100, 1000);
        a_id = a.id;
        b_id = b.id;
        ASSERT_TRUE(s.set_name(a.id, "Anna", name_key("Anna")));
        s.set_friendship(a.id, b.id, FriendState::attivo);
        s.add_channel(a.id, "tok");
        s.checkpoint();
    }
    Storage s(path());
    EXPECT_EQ(s.account_count(), 2u);
    const auto a = s.account(a_id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "Anna");
    EXPECT_EQ(a->auth, 7);
    EXPECT_EQ(a->link_code, 99u);
    EXPECT_EQ(s.account_by_ext("iss", "sub-a")->id, a_id);
    // The issuer is part of the key: the same subject under another issuer is a different account.
    EXPECT_FALSE(s.account_by_ext("other", "sub-a"));
    EXPECT_EQ(s.friendship(a_id, b_id), FriendState::attivo);
    // A friendship is stored per direction, and only a to b was set.
    EXPECT_FALSE(s.friendship(b_id, a_id));
    EXPECT_TRUE(pin_matches(*s.pin_record(b_id), 654321));
    EXPECT_EQ(s.channels(a_id), std::vector<std::string>{"tok"});
}

TEST_F(TempDb, FileFromANewerServerIsRefused) {
    {
        // Writes the version through the plain database layer, so that Storage meets it when it
        // opens the file.
        sqlite::Database db(path());
        db.exec("PRAGMA user_version = 99");
    }
    EXPECT_THROW(Storage s(path()), sqlite::Error);
}

TEST(Storage, NamesAreUniqueByFoldedKeyAndAnAccountMayKeepItsOwn) {
    Storage s(":memory:");
    const auto a = s.create_account("", "", pin(111111), 1, 1, 0);
    const auto b = s.create_account("", "", pin(222222), 1, 2, 0);
    EXPECT_TRUE(s.set_name(a.id, "Anna", name_key("Anna")));
    // Both spellings fold to one key. The clash is reported as false, not as an exception, and b
    // stays free to take another name.
    EXPECT_FALSE(s.set_name(b.id, "ANNA", name_key("ANNA")));
    EXPECT_TRUE(s.set_name(a.id, "anna", name_key("anna")));  // its own key again
    EXPECT_EQ(s.account(a.id)->name, "anna");
    EXPECT_EQ(s.account_by_name_key(name_key("aNNa"))->id, a.id);
    EXPECT_TRUE(s.set_name(b.id, "Bruno", name_key("Bruno")));
}

TEST(Storage, HostileTextIsStoredAsData) {
    Storage s(":memory:");
    const auto a = s.create_account("", "", pin(111111), 1, 1, 0);
    // Pasted into a statement, this text would end the string and drop the table. The count below
    // shows that the table is still there.
    const std::string evil = "x'); DROP TABLE accounts;--";
    EXPECT_TRUE(s.set_name(a.id, evil, name_key(evil)));
    s.add_channel(a.id, evil);
    EXPECT_EQ(s.account(a.id)->name, evil);
    EXPECT_EQ(s.account_count(), 1u);
}

TEST(Storage, DeletingAnAccountRemovesEverythingThatNamesIt) {
    Storage s(":memory:");
    const auto a = s.create_account("i", "a", pin(111111), 1, 1, 0);
    const auto b = s.create_account("i", "b", pin(222222), 1, 2, 0);
    const auto c = s.create_account("i", "c", pin(333333), 1, 3, 0);
    s.set_friendship(a.id, b.id, FriendState::attivo);
    // Both directions exist, so the deletion has to clear the rows where a is the owner and those
    // where a is the friend. The row from b to c must survive.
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
}

TEST(Storage, FriendsComeInTheOrderTheyWereAddedWithCurrentNames) {
    Storage s(":memory:");
    const auto a = s.create_account("", "", pin(1), 1, 1, 0);
    const auto b = s.create_account("", "", pin(2), 1, 2, 0);
    const auto c = s.create_account("", "", pin(3), 1, 3, 0);
    // c goes in before b although its id is higher, so a list sorted by id would fail here.
    s.set_friendship(a.id, c.id, FriendState::n_a);
    s.set_friendship(a.id, b.id, FriendState::attivo);
    s.set_friendship(a.id, c.id, FriendState::bloccato);  // update keeps the place
    // Named after the friendship was made: the list reads names from the accounts when asked and
    // keeps no copy.
    s.set_name(c.id, "Carla", name_key("Carla"));
    const auto rows = s.friends_of(a.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, c.id);
    EXPECT_EQ(rows[0].name, "Carla");
    EXPECT_EQ(rows[0].state, FriendState::bloccato);
    EXPECT_EQ(rows[1].id, b.id);
    EXPECT_EQ(rows[1].name, "");
    EXPECT_EQ(s.listed_by(b.id), std::vector<std::uint64_t>{a.id});
}

}  // namespace
}  // namespace pig::server
