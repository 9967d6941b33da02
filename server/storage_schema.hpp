// The one list of schema migrations, for both stores. Step n brings a database at version n-1
// to version n; where the dialects differ, a step carries the two texts side by side, otherwise
// both fields hold the same text. A new version appends a step here and nowhere else.
#pragma once

#include <array>
#include <string_view>

namespace pig::server {

struct SchemaStep {
    int version;
    std::string_view sqlite;
    std::string_view postgres;
};

// Ids come from AUTOINCREMENT on SQLite and from an identity column on PostgreSQL: neither
// hands a deleted account's id out again.
inline constexpr std::string_view kAccountsV1Sqlite = R"sql(
CREATE TABLE accounts (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    name        TEXT,
    name_key    TEXT UNIQUE,
    pin_salt    BLOB NOT NULL,
    pin_hash    BLOB NOT NULL,
    pin_iter    INTEGER NOT NULL,
    auth        INTEGER NOT NULL,
    link_code   INTEGER NOT NULL,
    ext_issuer  TEXT,
    ext_subject TEXT,
    created     INTEGER NOT NULL
);
CREATE UNIQUE INDEX accounts_ext ON accounts(ext_issuer, ext_subject);
CREATE TABLE friendships (
    owner  INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    friend INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    state  INTEGER NOT NULL,
    seq    INTEGER NOT NULL,
    PRIMARY KEY (owner, friend)
) WITHOUT ROWID;
CREATE INDEX friendships_friend ON friendships(friend);
CREATE TABLE channel_ids (
    account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    token   TEXT NOT NULL,
    PRIMARY KEY (account, token)
) WITHOUT ROWID;
CREATE TABLE push_notifications (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    recipient INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    data      TEXT NOT NULL,
    created   INTEGER NOT NULL
);
CREATE INDEX push_recipient ON push_notifications(recipient);
)sql";

inline constexpr std::string_view kAccountsV1Postgres = R"sql(
CREATE TABLE accounts (
    id          BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    name        TEXT,
    name_key    TEXT UNIQUE,
    pin_salt    BYTEA NOT NULL,
    pin_hash    BYTEA NOT NULL,
    pin_iter    INTEGER NOT NULL,
    auth        INTEGER NOT NULL,
    link_code   BIGINT NOT NULL,
    ext_issuer  TEXT,
    ext_subject TEXT,
    created     BIGINT NOT NULL
);
CREATE UNIQUE INDEX accounts_ext ON accounts(ext_issuer, ext_subject);
CREATE TABLE friendships (
    owner  BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    friend BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    state  INTEGER NOT NULL,
    seq    BIGINT NOT NULL,
    PRIMARY KEY (owner, friend)
);
CREATE INDEX friendships_friend ON friendships(friend);
CREATE TABLE channel_ids (
    account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    token   TEXT NOT NULL,
    PRIMARY KEY (account, token)
);
CREATE TABLE push_notifications (
    id        BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    recipient BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    data      TEXT NOT NULL,
    created   BIGINT NOT NULL
);
CREATE INDEX push_recipient ON push_notifications(recipient);
)sql";

// Channel tokens are kept newest first, so a device that registers again keeps its place.
inline constexpr std::string_view kChannelSeqV2 = R"sql(
ALTER TABLE channel_ids ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
)sql";

inline constexpr std::array kSchemaSteps{
    SchemaStep{1, kAccountsV1Sqlite, kAccountsV1Postgres},
    SchemaStep{2, kChannelSeqV2, kChannelSeqV2},
};

inline constexpr int kLatestSchemaVersion = kSchemaSteps.back().version;

}  // namespace pig::server
