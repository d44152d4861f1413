// Looks into a preference store's file through a connection of its own: records every write
// of a key in order (a trigger in the file), and makes writes of chosen keys fail, to put a
// fault between two writes of one operation.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace store_probe {

inline void exec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// From now on every insert or update of a key is logged, in order.
inline void record_writes(const std::string& file) {
    exec(
        file,
        "CREATE TABLE write_log(n INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT);"
        "CREATE TRIGGER log_insert AFTER INSERT ON preferences BEGIN INSERT INTO write_log(key) VALUES(NEW.key); END;"
        "CREATE TRIGGER log_update AFTER UPDATE ON preferences BEGIN INSERT INTO write_log(key) VALUES(NEW.key); END;");
}

inline std::vector<std::string> writes(const std::string& file) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key FROM write_log ORDER BY n", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Every later write of `key` fails inside the store, as a full disk or an I/O error would.
inline void fail_writes_of(const std::string& file, const std::string& key) {
    std::string k;
    for (char c : key) k += c == '\'' ? std::string("''") : std::string(1, c);
    exec(file, "CREATE TRIGGER fail_insert_" + std::to_string(std::hash<std::string>{}(key) % 100000) +
                   " BEFORE INSERT ON preferences WHEN NEW.key = '" + k +
                   "' BEGIN SELECT RAISE(ABORT, 'injected fault'); END;"
                   "CREATE TRIGGER fail_update_" +
                   std::to_string(std::hash<std::string>{}(key) % 100000) +
                   " BEFORE UPDATE ON preferences WHEN NEW.key = '" + k +
                   "' BEGIN SELECT RAISE(ABORT, 'injected fault'); END;");
}

}  // namespace store_probe
