/*
 * Checks settings kept as texts and integers under keys, in memory or in an SQLite file, and the
 * opening step that picks between the two. Many of the tests look past the interface at what is on
 * disk: modes, names, inodes and the size of the WAL. Two kinds of check need a second process:
 * one kills a writer in the middle of its work, the other opens a folder without root's rights and
 * sends what it saw back over a pipe. A store has to be closed before its folder is deleted or its
 * files are judged as a finished run left them.
 */
#include "engine/settings.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "sqlite/sqlite.hpp"

using pig::log::LogLevel;

using pig::log::set_log_capture;

using namespace pig::engine;
namespace fs = std::filesystem;

namespace {

// The folder itself is not made here. Some tests depend on that, because they check that opening a
// store creates it.
fs::path fresh_dir(const std::string& tag) {
    // Unique to this process and call, and not there yet.
    static int n = 0;
    auto dir = fs::temp_directory_path() / ("pig-settings-" + tag + "-" +
                                            std::to_string(::getpid()) + "-" + std::to_string(n++));
    // Clears what an earlier process with the same number may have left behind.
    fs::remove_all(dir);
    return dir;
}

// The parameter picks the store: true for SQLite, false for memory. An empty dir_ means there is
// nothing on disk to remove.
class StoreTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            dir_ = fresh_dir("param");
            store_ = std::make_unique<SqliteSettingsStore>(dir_ / "s.sqlite");
        } else {
            store_ = std::make_unique<MemorySettingsStore>();
        }
    }
    void TearDown() override {
        // Closes the database before its files are deleted.
        store_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
    std::unique_ptr<SettingsStore> store_;
};

}  // namespace

// Both stores behave the same behind the one interface.
TEST_P(StoreTest, TextsAndIntegersUnderKeys) {
    SettingsStore& s = *store_;
    EXPECT_FALSE(s.has_key("lingua"));
    EXPECT_EQ(s.get_string("lingua", "ENGLISH"), "ENGLISH");
    s.set_string("lingua", "GERMAN");
    s.set_int("scritta", 1);
    // An empty text is a stored value, not a missing one: has_key is true and find_string returns
    // an engaged optional.
    s.set_string("empty", "");
    EXPECT_EQ(s.get_string("lingua"), "GERMAN");
    EXPECT_EQ(s.get_int("scritta"), 1);
    EXPECT_TRUE(s.has_key("empty"));
    EXPECT_EQ(s.find_string("empty"), std::optional<std::string>(""));
    EXPECT_EQ(s.find_int("lingua"), std::nullopt) << "a text is not an integer";
    s.set_int("lingua", 7);
    EXPECT_EQ(s.find_string("lingua"), std::nullopt) << "the last set decides the kind";
    EXPECT_EQ(s.get_int("lingua"), 7);
    // Quotes, a semicolon and SQL words have to come back as plain data. Pasted into a statement
    // unescaped, the first quote would end the literal early.
    s.set_string("quote", "it's \"ünïcödé\"; DROP TABLE settings;--");
    EXPECT_EQ(s.get_string("quote"), "it's \"ünïcödé\"; DROP TABLE settings;--");
    s.delete_key("lingua");
    EXPECT_FALSE(s.has_key("lingua"));
    s.delete_all();
    EXPECT_FALSE(s.has_key("scritta"));
    EXPECT_FALSE(s.has_key("quote"));
}

// Names the two instances, so a failure says which store it was.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sqlite" : "Memory"; });

TEST(SqliteSettings, ValuesSurviveReopeningOwnerOnlyInWalMode) {
    const auto dir = fresh_dir("reopen");
    // Neither dir nor nested exists yet, so the constructor has to make both levels.
    const auto file = dir / "nested" / "settings.sqlite";
    {
        SqliteSettingsStore s(file);
        s.set_string("sfondo", "rovere-naturale");
        s.set_int("musica", 0);
    }
    {
        SqliteSettingsStore s(file);
        EXPECT_EQ(s.get_string("sfondo"), "rovere-naturale");
        // find_int is used because a stored 0 has to be told apart from a key that is not there.
        EXPECT_EQ(s.find_int("musica"), std::optional<std::int32_t>(0));
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // WAL mode is a property of the file.
    std::ifstream in(file, std::ios::binary);
    // Twenty bytes are enough to reach offset 18, the write version in SQLite's file header.
    char header[20];
    in.read(header, 20);
    EXPECT_EQ(header[18], 2) << "write version 2 means WAL";
    fs::remove_all(dir);
}

// The WAL and its index stay beside the file, owner-only and emptied, from one run to the next:
// a start neither makes nor deletes them.
TEST(SqliteSettings, TheWalFilesStayBetweenRunsEmptiedAndOwnerOnly) {
    const auto dir = fresh_dir("persist");
    const auto file = dir / "settings.sqlite";
    auto side = [&](const char* suffix) {
        // The += on a path appends to the name without a separator, giving "settings.sqlite-wal"
        // and not a file inside a folder.
        auto p = file;
        p += suffix;
        return p;
    };
    auto inode = [](const fs::path& p) {
        struct stat st {};
        // Gives 0 for a file that cannot be looked up.
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const std::vector<std::string> expected = {"settings.sqlite", "settings.sqlite-shm",
                                               "settings.sqlite-wal"};
    ino_t wal = 0, shm = 0;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        {
            SqliteSettingsStore s(file);
            // In run 0 the key is missing and the default 0 matches; later runs read the number
            // stored by the run before.
            EXPECT_EQ(s.get_int("runs"), run) << "every earlier run's value is there";
            s.set_int("runs", run + 1);
            s.set_string("lingua", std::string(3000, 'x'));
        }
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(dir)) names.push_back(f.path().filename());
        // Directory iteration has no set order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
        for (const auto& p : {file, side("-wal"), side("-shm")}) {
            struct stat st {};
            ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
        }
        // SQLite by default deletes the WAL when the last connection closes. Here it has to be
        // present and of length zero, which means its content has moved into the main file.
        EXPECT_EQ(fs::file_size(side("-wal")), 0u) << "all of it is in the file";
        // The first run fixes the inodes. A file deleted and made again under the same name would
        // normally show a different one.
        if (run == 0) {
            wal = inode(side("-wal"));
            shm = inode(side("-shm"));
        } else {
            EXPECT_EQ(inode(side("-wal")), wal) << "the same WAL file, not a new one";
            EXPECT_EQ(inode(side("-shm")), shm);
        }
    }
    // Another program that reads the store (the sqlite3 tool) sees every value.
    {
        // Opened without the settings class, so the value is proved to be in the file and not just
        // known to the store. The last run, number 2, wrote 2 + 1 = 3.
        pig::sqlite::Database db(file.string(), {false, std::chrono::milliseconds(100)});
        pig::sqlite::Statement st(db.handle(), "SELECT int_value FROM settings WHERE key = 'runs'");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column_int(0), 3);
    }
    fs::remove_all(dir);
}

// Setting a value that is stored already writes nothing, so it costs a start no sync (the game
// sets some values on every start; SQLite leaves a page whose bytes do not change clean). Any
// other value, or the same one under the other kind, is written.
TEST(SqliteSettings, OnlyAChangedValueIsWritten) {
    const auto dir = fresh_dir("unchanged");
    const auto file = dir / "settings.sqlite";
    auto wal = file;
    wal += "-wal";
    {
        SqliteSettingsStore s(file);
        s.set_string("idStat", "123456789012");
        s.set_int("musica", 1);
        s.set_string("vuoto", "");
    }
    // Captureless lambdas convert to plain function pointers, so the table needs no std::function.
    struct Case {
        const char* what;
        void (*set)(SettingsStore&);
        bool written;
    } const cases[] = {
        {"the same text", [](SettingsStore& s) { s.set_string("idStat", "123456789012"); }, false},
        {"the same integer", [](SettingsStore& s) { s.set_int("musica", 1); }, false},
        {"the same empty text", [](SettingsStore& s) { s.set_string("vuoto", ""); }, false},
        {"another text", [](SettingsStore& s) { s.set_string("idStat", "*42"); }, true},
        {"another integer", [](SettingsStore& s) { s.set_int("musica", 0); }, true},
        {"a text where an integer was", [](SettingsStore& s) { s.set_string("musica", "1"); },
         true},
        {"an integer where a text was", [](SettingsStore& s) { s.set_int("vuoto", 0); }, true},
        {"a new key", [](SettingsStore& s) { s.set_string("lingua", "ENGLISH"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by pointer so that it can be closed in the middle of the loop body, before a second
        // store opens the same file.
        auto before = std::make_unique<SqliteSettingsStore>(file);
        // With the WAL empty at this point, any size after the set comes from that set alone.
        ASSERT_EQ(fs::file_size(wal), 0u);
        c.set(*before);
        // In WAL mode a commit appends to the log first, so a size above zero stands for a write.
        EXPECT_EQ(fs::file_size(wal) > 0, c.written);
        before.reset();
        // Back as it was for the next case.
        SqliteSettingsStore s(file);
        // Clears everything first, since a case may have added a key or changed the kind of a
        // value.
        s.delete_all();
        s.set_string("idStat", "123456789012");
        s.set_int("musica", 1);
        s.set_string("vuoto", "");
    }
    fs::remove_all(dir);
}

TEST(SqliteSettings, NothingCommittedIsLostWhenTheProcessIsKilled) {
    const auto dir = fresh_dir("kill");
    const auto file = dir / "settings.sqlite";
    // The child reports over this pipe which numbers it has stored; what was reported is what must
    // survive.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // Opened after the fork: an SQLite connection must not be carried from one process into
        // another.
        SqliteSettingsStore s(file);
        // Has no end of its own; the parent's kill stops it, at whatever point it has reached.
        for (std::int32_t i = 0;; ++i) {
            s.set_int("k" + std::to_string(i), i);
            s.set_string("last", std::to_string(i));
            // Reported only once both sets have returned.
            if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
        }
    }
    ::close(fds[1]);
    // The parent reads until number 200 has arrived. Should the child die early, the read meets
    // the end of the pipe and last stays below 200, which the assertion further down catches.
    std::int32_t last = -1, v = 0;
    while (last < 200 && ::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ::kill(child, SIGKILL);
    // The child may have reported more numbers before the kill took effect. Once it is reaped no
    // writer is left, so the remaining reports can be drained up to the end of the pipe, and they
    // count as well.
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ::close(fds[0]);
    ASSERT_GE(last, 200);
    // Opens what the killed process left, with no orderly close before it.
    SqliteSettingsStore s(file);
    for (std::int32_t i = 0; i <= last; ++i)
        ASSERT_EQ(s.find_int("k" + std::to_string(i)), std::optional<std::int32_t>(i)) << i;
    // May be larger than the last report: the child can be killed after storing "last" but before
    // writing to the pipe, for example with 206 stored and 205 reported.
    EXPECT_GE(std::stoi(s.get_string("last")), last);
    fs::remove_all(dir);
}

TEST(OpenSettings, ACorruptFileIsMovedAsideAndDefaultsUsed) {
    const auto dir = fresh_dir("corrupt");
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "settings.sqlite", std::ios::binary);
        // A page full of x has no SQLite header, so the file cannot be read as a database.
        out << std::string(4096, 'x');
    }
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    auto store = open_settings(dir).store;
    set_log_capture({});
    ASSERT_TRUE(store);
    // The damaged file must lead to a new SQLite store, not to the fallback in memory.
    EXPECT_NE(dynamic_cast<SqliteSettingsStore*>(store.get()), nullptr);
    EXPECT_FALSE(store->has_key("lingua"));
    store->set_string("lingua", "ITALIANO");
    EXPECT_EQ(store->get_string("lingua"), "ITALIANO");
    ASSERT_EQ(errors.size(), 1u);
    // A find result of 0 means that the name begins with this text; what follows the prefix is
    // left open.
    int aside = 0;
    for (const auto& f : fs::directory_iterator(dir))
        if (f.path().filename().string().find("settings.sqlite.corrupt-") == 0) ++aside;
    EXPECT_EQ(aside, 1);
    fs::remove_all(dir);
}

TEST(OpenSettings, AnUnusableFolderFallsBackToMemory) {
    const auto dir = fresh_dir("blocked");
    fs::create_directories(dir.parent_path());
    { std::ofstream(dir) << "a file where the folder should be"; }
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    auto store = open_settings(dir).store;
    set_log_capture({});
    // A plain file sits at the folder's path, so no database can be made below it. The player
    // still gets a store that works for this run.
    EXPECT_NE(dynamic_cast<MemorySettingsStore*>(store.get()), nullptr);
    store->set_int("a", 1);
    EXPECT_EQ(store->get_int("a"), 1);
    EXPECT_EQ(errors.size(), 1u);
    fs::remove(dir);
}

TEST(OpenSettings, DataFolderFollowsXdg) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv calls below may invalidate the text getenv points to. After them,
    // old serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(default_data_dir(), fs::path("/tmp/xdg-test/pig"));
    ::setenv("XDG_DATA_HOME", "", 1);
    // An empty XDG_DATA_HOME counts as not set, so the home folder decides. The check is skipped
    // when there is no HOME to compare with.
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(default_data_dir(), fs::path(home) / ".local/share/pig");
    }
    // A variable that was set but empty is put back as empty; one that was absent is removed
    // again.
    if (old) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

namespace {

// What a store opened in another process showed, written back over a pipe.
struct Seen {
    std::string kind;  // "sqlite" or "memory"
    std::string lingua;
    std::string notice;
    std::string after_set;  // "lingua" read back after setting it to FRENCH
    // Stays at -1 when the child reported nothing, so that a failed child cannot pass for a real
    // result.
    int trouble = -1;       // SettingsTrouble
};

// Runs open_settings in a child. As root the child becomes "nobody" first, so file modes bind it
// as they bind a player.
Seen open_in_child(const fs::path& dir) {
    int fds[2];
    // Without a pipe the result is an empty Seen, which fails the callers' expectations.
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            // The group has to change first: once the user id is no longer root, the process may
            // not change its group. Exit code 3 marks a failure here, 4 a failed write at the end.
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
        }
        auto opened = open_settings(dir);
        std::string out;
        out += dynamic_cast<SqliteSettingsStore*>(opened.store.get()) ? "sqlite" : "memory";
        // The fields go out one per line and are read back below in the same order, so a new field
        // has to be added at both ends, and no field may contain a line break.
        out += '\n' + opened.store->get_string("lingua") + '\n' + opened.notice + '\n';
        try {
            opened.store->set_string("lingua", "FRENCH");
            out += opened.store->get_string("lingua");
        } catch (const std::exception& e) {
            // An exception becomes text in the result, so the parent's comparison fails and shows
            // the reason.
            out += std::string("threw ") + e.what();
        }
        out += '\n' + std::to_string(static_cast<int>(opened.trouble)) + '\n';
        // A short write counts as failure. The child then leaves through _exit, which skips the
        // exit handlers and stream flushing inherited from the test program.
        const bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(ok ? 0 : 4);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    // Ends when read returns 0, which needs every write end closed; that is why the parent closed
    // its own copy first.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    ::close(fds[0]);
    // Waited for after the reading: a child blocked on a full pipe could not exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    // EXPECT and not ASSERT, because the fatal form returns without a value and this function has
    // to return one.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    Seen seen;
    std::istringstream in(got);
    std::getline(in, seen.kind);
    std::getline(in, seen.lingua);
    std::getline(in, seen.notice);
    std::getline(in, seen.after_set);
    std::string trouble;
    // The empty check is needed because stoi throws on an empty text.
    if (std::getline(in, trouble) && !trouble.empty()) seen.trouble = std::stoi(trouble);
    return seen;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    // A file that cannot be looked up gives 0, which matches none of the modes expected in these
    // tests.
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir)) names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The folder world-readable so that "nobody" may look into it.
fs::path readable_dir(const std::string& tag) {
    // The mode is set separately because the one create_directories gives depends on the process's
    // umask.
    auto dir = fresh_dir(tag);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    return dir;
}

// A table named settings whose first two columns are a name and a text.
void make_foreign(const fs::path& file, const std::string& schema, int columns = 2) {
    pig::sqlite::Database db(file.string());
    db.exec(schema);
    // The INSERT names no columns, so it needs a value for every one. With columns = 4 the list
    // becomes 'lingua', 'GERMAN', NULL, NULL.
    std::string values = "'lingua', 'GERMAN'";
    for (int i = 2; i < columns; ++i) values += ", NULL";
    db.exec("INSERT INTO settings VALUES(" + values + ")");
}

std::string foreign_value(const fs::path& file) {
    pig::sqlite::Database db(file.string(), {false, std::chrono::milliseconds(100)});
    // Selects every column, because the column names differ between the tables it is used on. The
    // first row comes back as "lingua=GERMAN", and a table without rows gives an empty text.
    pig::sqlite::Statement st(db.handle(), "SELECT * FROM settings");
    return st.step() ? st.column_text(0) + "=" + st.column_text(1) : "";
}

}  // namespace

// A store that cannot be written still gives the player's settings; nothing on disk changes.
TEST(OpenSettings, AStoreThatCannotBeWrittenIsReadAndLeftAsItIs) {
    // The modes are applied after a normal store has been written and closed, so the data is sound
    // and only the access changes.
    struct Case {
        const char* name;
        mode_t folder;
        mode_t file;
    } cases[] = {
        {"folder and file read-only", 0555, 0444},
        {"folder read-only, file writable by anyone", 0555, 0666},
        {"file read-only", 0755, 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = readable_dir("readonly");
        const auto file = dir / "settings.sqlite";
        {
            SqliteSettingsStore s(file);
            s.set_string("lingua", "GERMAN");
            s.set_int("scritta", 0);
        }
        ::chmod(file.c_str(), c.file);
        ::chmod(dir.c_str(), c.folder);
        // Taken after the store was closed, so files that belong beside the database are in the
        // list and do not look like a change.
        const auto before = names_in(dir);

        const Seen seen = open_in_child(dir);
        // The child gets a store in memory that already holds the values from the file, so reads
        // give the saved settings and a change stays in that process.
        EXPECT_EQ(seen.kind, "memory");
        EXPECT_EQ(seen.lingua, "GERMAN") << "the stored settings apply";
        EXPECT_NE(seen.notice.find("will not be saved"), std::string::npos) << seen.notice;
        EXPECT_EQ(seen.trouble, static_cast<int>(SettingsTrouble::not_saved));
        EXPECT_EQ(seen.after_set, "FRENCH") << "a change holds for this run";

        EXPECT_EQ(mode_of(dir), c.folder) << "the folder's mode is the user's";
        EXPECT_EQ(mode_of(file), c.file);
        EXPECT_EQ(names_in(dir), before) << "nothing moved aside";
        ::chmod(dir.c_str(), 0700);
        ::chmod(file.c_str(), 0600);
        // The owner's rights are back by now, which both this reopening and the deletion need.
        // GERMAN here shows that the child's FRENCH did not reach the file.
        SqliteSettingsStore again(file);
        EXPECT_EQ(again.get_string("lingua"), "GERMAN") << "the file was not touched";
        EXPECT_EQ(again.find_int("scritta"), std::optional<std::int32_t>(0));
        fs::remove_all(dir);
    }
}

// A folder that was there keeps its mode; one made here is owner-only.
TEST(OpenSettings, TheModeOfAFolderThatWasThereIsKept) {
    // Starts from 0755 and is then set to 0750, a mode unlike the 0700 of a folder the store
    // makes, so a reset by the store would show.
    const auto dir = readable_dir("kept");
    ::chmod(dir.c_str(), 0750);
    auto opened = open_settings(dir);
    EXPECT_NE(dynamic_cast<SqliteSettingsStore*>(opened.store.get()), nullptr);
    EXPECT_EQ(opened.notice, "");
    EXPECT_EQ(opened.trouble, SettingsTrouble::none);
    EXPECT_EQ(mode_of(dir), 0750u);
    // The folder's mode is left alone, but the new database inside it is still private to its
    // owner.
    EXPECT_EQ(mode_of(dir / "settings.sqlite"), 0600u);
    opened.store.reset();
    fs::remove_all(dir);
}

// A file that is not a store of ours is kept aside untouched and a clean store is started; a
// sound file with a table of our shape is not.
TEST(OpenSettings, ASettingsTableOfAnotherShapeIsKeptAsideAndAFreshStoreStarted) {
    // Each schema differs from the expected table in one respect while keeping a name and a text
    // first, so a check of the table name alone would let them through.
    struct Case {
        const char* name;
        const char* schema;
        // How many values make_foreign has to insert for this schema.
        int columns;
    } cases[] = {
        {"other columns", "CREATE TABLE settings(name TEXT PRIMARY KEY, value BLOB)", 2},
        {"one column more",
         "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, text_value TEXT, int_value INTEGER,"
         " extra TEXT)",
         4},
        {"key not the primary key",
         "CREATE TABLE settings(key TEXT NOT NULL, text_value TEXT, int_value INTEGER)", 3},
        {"a text where the integer goes",
         "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, text_value TEXT, int_value TEXT)",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = readable_dir("foreign");
        const auto file = dir / "settings.sqlite";
        make_foreign(file, c.schema, c.columns);
        const std::string original = foreign_value(file);
        // Makes sure the row can be read at the start; otherwise the later comparison could pass
        // with two empty texts.
        ASSERT_EQ(original, "lingua=GERMAN");

        auto opened = open_settings(dir);
        ASSERT_NE(dynamic_cast<SqliteSettingsStore*>(opened.store.get()), nullptr);
        EXPECT_NE(opened.notice.find("moved to"), std::string::npos) << opened.notice;
        EXPECT_EQ(opened.trouble, SettingsTrouble::started_afresh);
        // The foreign row has the key "lingua" as well, so this shows that nothing was carried
        // over into the new store.
        EXPECT_FALSE(opened.store->has_key("lingua"));
        opened.store->set_string("lingua", "ITALIANO");
        EXPECT_EQ(opened.store->get_string("lingua"), "ITALIANO");
        // Closed before the folder is listed and the moved file is opened.
        opened.store.reset();

        std::vector<fs::path> aside;
        for (const auto& f : fs::directory_iterator(dir)) {
            const auto name = f.path().filename().string();
            // Companion files of the moved database would begin with the same text, so they are
            // skipped and the count stands for databases.
            if (name.find("settings.sqlite.corrupt-") == 0 &&
                name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos)
                aside.push_back(f.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(foreign_value(aside[0]), original) << "the other program's data is kept";
        fs::remove_all(dir);
    }
}

// With the folder read-only a damaged file cannot be moved: it stays, and nothing is kept.
TEST(OpenSettings, ADamagedFileThatCannotBeMovedStaysAndNothingIsSaved) {
    const auto dir = readable_dir("stuck");
    const auto file = dir / "settings.sqlite";
    // The file is a sound database whose columns are named differently. It is made while the
    // folder is still writable, before the modes are tightened.
    make_foreign(file, "CREATE TABLE settings(name TEXT, value TEXT)");
    ::chmod(file.c_str(), 0644);
    ::chmod(dir.c_str(), 0555);
    const Seen seen = open_in_child(dir);
    EXPECT_EQ(seen.kind, "memory");
    // Unlike a read-only store of the right shape, whose values are still used, this one gives the
    // default.
    EXPECT_EQ(seen.lingua, "") << "a foreign table's rows are not read as settings";
    EXPECT_NE(seen.notice.find("other columns"), std::string::npos) << seen.notice;
    // The one notice has to carry both the reason and the consequence.
    EXPECT_NE(seen.notice.find("will not be saved"), std::string::npos) << seen.notice;
    EXPECT_EQ(seen.trouble, static_cast<int>(SettingsTrouble::not_saved));
    EXPECT_EQ(mode_of(dir), 0555u);
    // One name in the list means that nothing was moved and no new file was left beside it;
    // renaming would have needed write access to the folder.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"settings.sqlite"});
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(foreign_value(file), "lingua=GERMAN");
    fs::remove_all(dir);
}
