// The persistent key-value settings store of texts and integers. The embedded default is an
// SQLite file in the user's data folder (owner-only permissions, WAL, whose two side files stay
// beside it, emptied, between runs); every set is committed at once, so a killed process loses
// nothing that was set. Tests use the in-memory store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace pig::sqlite {
class Database;
}

namespace pig::engine {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    virtual std::optional<std::string> find_string(const std::string& key) const = 0;
    virtual std::optional<std::int32_t> find_int(const std::string& key) const = 0;
    virtual void set_string(const std::string& key, const std::string& value) = 0;
    virtual void set_int(const std::string& key, std::int32_t value) = 0;
    virtual bool has_key(const std::string& key) const = 0;
    virtual void delete_key(const std::string& key) = 0;
    virtual void delete_all() = 0;
    // Everything is written through already; kept for callers that ask for it.
    virtual void save() {}

    std::string get_string(const std::string& key, const std::string& fallback = "") const {
        return find_string(key).value_or(fallback);
    }
    std::int32_t get_int(const std::string& key, std::int32_t fallback = 0) const {
        return find_int(key).value_or(fallback);
    }
};

class MemorySettingsStore : public SettingsStore {
  public:
    std::optional<std::string> find_string(const std::string& key) const override;
    std::optional<std::int32_t> find_int(const std::string& key) const override;
    void set_string(const std::string& key, const std::string& value) override;
    void set_int(const std::string& key, std::int32_t value) override;
    bool has_key(const std::string& key) const override { return values_.count(key) != 0; }
    void delete_key(const std::string& key) override { values_.erase(key); }
    void delete_all() override { values_.clear(); }

  private:
    std::map<std::string, std::variant<std::string, std::int32_t>> values_;
};

class SqliteSettingsStore : public SettingsStore {
  public:
    // Opens or creates the file (and its folder, owner-only, when missing). Fails with
    // std::runtime_error when the file cannot be opened for writing or is not a settings
    // database (its settings table must have our columns).
    explicit SqliteSettingsStore(const std::filesystem::path& file);
    ~SqliteSettingsStore() override;
    SqliteSettingsStore(const SqliteSettingsStore&) = delete;
    SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;

    std::optional<std::string> find_string(const std::string& key) const override;
    std::optional<std::int32_t> find_int(const std::string& key) const override;
    void set_string(const std::string& key, const std::string& value) override;
    void set_int(const std::string& key, std::int32_t value) override;
    bool has_key(const std::string& key) const override;
    void delete_key(const std::string& key) override;
    void delete_all() override;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::unique_ptr<sqlite::Database> db_;
};

// The user's data folder: $XDG_DATA_HOME/pig, else ~/.local/share/pig.
std::filesystem::path default_data_dir();

// What open_settings gives: the store (never null) and, when it is not the writable file it
// should be, one sentence for the player saying what happened (it is logged already).
// `trouble` says which of the player's two cases it is, for a line in their language.
enum class SettingsTrouble { none, not_saved, started_afresh };
struct OpenedSettings {
    std::unique_ptr<SettingsStore> store;
    std::string notice;
    SettingsTrouble trouble = SettingsTrouble::none;
};

// Opens the store in `folder` (default_data_dir() when empty; created owner-only when missing,
// and the mode of a folder that was there is left alone).
// - A file that cannot be written (read-only file or folder) is read once: its settings apply,
//   changes are kept in memory only, and the notice says so.
// - A damaged file (not SQLite, failing its check, or a settings table of another shape) is moved
//   aside and a new one made.
// - A folder or file that cannot be used at all gives an in-memory store.
OpenedSettings open_settings(const std::filesystem::path& folder = {});

// The live store of the process (an in-memory one until another is installed).
SettingsStore& settings();
void install_settings(std::unique_ptr<SettingsStore> store);

}  // namespace pig::engine
