// The dev server's SQLite schema, shared by the game slots and the HTTP hosts: one file holds
// every account and the server-wide figures. Opening a file runs this script, which only
// creates what is missing and seeds the default figures once.
#pragma once

#include <string_view>

namespace crowns::devserver {

inline constexpr int kSchemaVersion = 2;

// Every statement must bear being run again. IF NOT EXISTS looks at the name alone: a column added
// to a CREATE TABLE here does not reach a file that already has the table; that takes an ALTER
// TABLE. OR IGNORE skips rows whose key exists, so an odeeo rate changed from 10 to 15 in the file
// stays 15. The foreign_keys setting belongs to one connection and has no effect inside an open
// transaction; without it ON DELETE CASCADE does nothing. The UNIQUE play_id still admits many
// rows without an id, since SQLite treats NULLs as distinct.
inline constexpr std::string_view kSchema = R"sql(
PRAGMA foreign_keys = ON;

-- One row per player, keyed by the sign-in identifier exactly as the player typed it
-- (a wallet address or an e-mail address; letter case counts, as it does in balance updates).
CREATE TABLE IF NOT EXISTS accounts (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    identifier        TEXT    NOT NULL UNIQUE,
    chain             TEXT    NOT NULL DEFAULT 'unknown',  -- "EVM", "enjin" or anything else for e-mail
    is_enjin          INTEGER NOT NULL DEFAULT 0,
    first_login       INTEGER NOT NULL DEFAULT 1,          -- 1 until the first login reply has gone out
    device_id         TEXT    NOT NULL DEFAULT '',
    geo               TEXT    NOT NULL DEFAULT '',
    ip_address        TEXT    NOT NULL DEFAULT '',
    app_version       TEXT    NOT NULL DEFAULT '',
    referrer_table_id TEXT    NOT NULL DEFAULT '0',
    referrer_code     TEXT    NOT NULL DEFAULT '',         -- the code this player entered
    all_consents      TEXT    NOT NULL DEFAULT '0',
    referral_count    INTEGER NOT NULL DEFAULT 0,
    referral_zib      REAL    NOT NULL DEFAULT 0,
    referral_crowns   REAL    NOT NULL DEFAULT 0,
    zib               REAL    NOT NULL DEFAULT 0,
    lifetime_zib      REAL    NOT NULL DEFAULT 0,
    zib_per_ad        REAL    NOT NULL DEFAULT 0,
    zib_per_video     REAL    NOT NULL DEFAULT 0,
    crowns            REAL    NOT NULL DEFAULT 0,
    lifetime_crowns   REAL    NOT NULL DEFAULT 0,
    crowns_per_ad     REAL    NOT NULL DEFAULT 0,
    crowns_per_video  REAL    NOT NULL DEFAULT 0,
    audio             INTEGER NOT NULL DEFAULT 0,          -- adverts completed, all networks
    video             INTEGER NOT NULL DEFAULT 0,
    audiomob          INTEGER NOT NULL DEFAULT 0,          -- adverts completed per network
    odeeo             INTEGER NOT NULL DEFAULT 0,
    gadsme            INTEGER NOT NULL DEFAULT 0,
    created_at        TEXT    NOT NULL DEFAULT (datetime('now'))
);

-- Credits waiting for their payout date; the app adds the waiting period to recorded_at.
CREATE TABLE IF NOT EXISTS pending_rewards (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id  INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    recorded_at TEXT    NOT NULL DEFAULT (datetime('now')),   -- UTC, "yyyy-MM-dd HH:mm:ss"
    amount      REAL    NOT NULL,
    status      TEXT    NOT NULL DEFAULT 'pending'
);

CREATE TABLE IF NOT EXISTS withdrawals (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id   INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    currency     TEXT    NOT NULL,
    crowns       REAL    NOT NULL,
    requested_at TEXT    NOT NULL DEFAULT (datetime('now'))
);

-- Server-wide figures that every login reply and balance update carries.
CREATE TABLE IF NOT EXISTS rates (
    name  TEXT PRIMARY KEY,
    value REAL NOT NULL
);

-- Server-wide texts (the video-offer link of the login reply).
CREATE TABLE IF NOT EXISTS server_texts (
    name  TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Per ad network: crowns credited for one completed advert and the daily advert cap.
CREATE TABLE IF NOT EXISTS networks (
    network       TEXT PRIMARY KEY,
    crowns_per_ad REAL    NOT NULL,
    cap           INTEGER NOT NULL DEFAULT 50
);

-- Every completed advert a client reported, in the order booked: with its play id when the
-- client sent ADVERT_COMPLETED_ID (a play id is booked once, so it is credited at most once),
-- with a NULL play id for ADVERT_COMPLETED. `credited` is 0 for a report over the network's cap.
CREATE TABLE IF NOT EXISTS advert_plays (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    play_id    TEXT    UNIQUE,                                 -- NULL for ADVERT_COMPLETED
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    network    TEXT    NOT NULL,
    credited   INTEGER NOT NULL,
    at         TEXT    NOT NULL DEFAULT (datetime('now'))      -- UTC, "yyyy-MM-dd HH:mm:ss"
);
CREATE INDEX IF NOT EXISTS advert_plays_by_account ON advert_plays (account_id, id);

INSERT OR IGNORE INTO rates (name, value) VALUES
    ('zib_value', 0.0005), ('enj_value', 0.25), ('bnb_value', 600), ('frond_value', 0.01),
    ('mirefall_value', 0.01), ('skyloom_value', 0.01),
    ('zib_available', 1000000), ('bnb_available', 10), ('enj_available', 5000), ('frond_available', 100000),
    ('daily_limit', 1000000), ('daily_pool', 750000),
    ('zib_per_ad', 1), ('zib_per_video', 2), ('crowns_per_ad', 10), ('crowns_per_video', 20);

INSERT OR IGNORE INTO server_texts (name, value) VALUES
    ('faucet_video_link', 'http://127.0.0.1:18081/pages/video_offer?sub=');

INSERT OR IGNORE INTO networks (network, crowns_per_ad, cap) VALUES
    ('audiomob', 12.5, 50), ('odeeo', 10, 50), ('gadsme', 8, 50);

PRAGMA user_version = 2;
)sql";

}  // namespace crowns::devserver
