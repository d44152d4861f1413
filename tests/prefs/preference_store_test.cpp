// The preference store on real SQLite files in temporary folders.
#include "platform/prefs/preference_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "prefs/write_log.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as it is, for exact comparison. A file that cannot be opened reads
// as an empty string, not as an error.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The size is passed along, so zero bytes in the random data are
// written like any others.
void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL on the file through a connection of its own (another "process" as far as locks go).
void run_sql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message is copied before SQLite's buffer is freed, and the connection is closed before
    // the check, because a failing ASSERT returns at once and would leave it open.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// rfind from position 0 can only match at the start, so this is a prefix test. It also matches the
// log files that moved along with a copy.
bool is_broken_copy(const fs::path& p) { return p.filename().string().rfind("prefs.sqlite3.broken-", 0) == 0; }

// The moved-aside files themselves, without their log files.
std::vector<fs::path> broken_copies(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (is_broken_copy(e.path()) && !name.ends_with("-wal") && !name.ends_with("-shm")) out.push_back(e.path());
    }
    return out;
}

// Takes the copies' log files away too, so that a test running several cases can expect exactly
// one copy in each.
void remove_broken_copies(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (is_broken_copy(e.path())) fs::remove(e.path());
}

// Sorted because a directory is listed in no particular order, and callers compare the result with
// a fixed or earlier list.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test its own folder and the path of a store in it, which is not created until a test
// opens or writes it. The base's SetUp comes first because the path is built on its folder. The
// log is cleared so that the checks on it see this test's lines only; setting PREFS_ECHO in the
// environment also prints them.
class PrefsTest : public TempFolderTest {
protected:
    PrefsTest() : TempFolderTest("prefs") {}
    void SetUp() override {
        TempFolderTest::SetUp();
        file = dir / PreferenceStore::kFileName;
        logsink::set_echo(getenv("PREFS_ECHO") != nullptr);
        logsink::clear();
    }

    fs::path file;
};

}  // namespace

TEST_F(PrefsTest, ValuesRoundTripAndSurviveReopening) {
    // No key appears in both lists, since a key holds a single value whatever its type. The
    // defaults used for reading, 99 and "def", are not among the values, so a lost one cannot pass
    // as found.
    const std::vector<std::pair<std::string, int32_t>> ints = {{"TotalGold", 0},
                                                               {"TotalEXP", 1},
                                                               {"ProTokens", -1},
                                                               {"HighScore", INT32_MAX},
                                                               {"Map", INT32_MIN},
                                                               {"", 42},  // the empty text is a key like any other
                                                               {"Robert'); DROP TABLE preferences;--", 7},
                                                               {"key with \"quotes\" and 'apostrophes'", 8}};
    // The text with a zero byte is built with its length, 10; from the bare literal it would end
    // after "nul".
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"TankName", "RapidFireTank"},           {"UserName", ""},
        {"Username", "Spieler ü 玩家"},          {"PlayerName", std::string("nul\0inside", 10)},
        {"AdListener", std::string(10000, 'x')}, {"MLTUnlock", "'; DELETE FROM preferences; --"}};
    {
        PreferenceStore s(file.string());
        ASSERT_TRUE(s.persistent());
        for (const auto& [k, v] : ints) EXPECT_TRUE(s.set_int(k, v)) << k;
        for (const auto& [k, v] : texts) EXPECT_TRUE(s.set_text(k, v)) << k;
        for (const auto& [k, v] : ints) EXPECT_EQ(s.get_int(k, 99), v) << k;
        for (const auto& [k, v] : texts) EXPECT_EQ(s.get_text(k, "def"), v) << k;
    }
    // The first store was closed at the end of its block, so these values can only come from the
    // file.
    PreferenceStore again(file.string());
    for (const auto& [k, v] : ints) EXPECT_EQ(again.get_int(k, 99), v) << k;
    for (const auto& [k, v] : texts) EXPECT_EQ(again.get_text(k, "def"), v) << k;
    EXPECT_FALSE(logsink::contains("Preference store"));
}

TEST_F(PrefsTest, OverwriteKeepsOneValueAndMayChangeType) {
    PreferenceStore s(file.string());
    s.set_int("TotalGold", 100);
    // Ends at 0, which must read as a stored 0 and not as the default 5.
    s.set_int("TotalGold", s.get_int("TotalGold", 0) - 100);
    EXPECT_EQ(s.get_int("TotalGold", 5), 0);
    s.set_text("TotalGold", "lots");
    // The text replaced the number under the same key: the old 0 is gone, so the integer read
    // falls back to its default. Writing 3 below does the same to the text.
    EXPECT_EQ(s.get_int("TotalGold", 5), 5);
    EXPECT_EQ(s.get_text("TotalGold", ""), "lots");
    s.set_int("TotalGold", 3);
    EXPECT_EQ(s.get_text("TotalGold", "none"), "none");
    EXPECT_EQ(s.get_int("TotalGold", 5), 3);
}

TEST_F(PrefsTest, MissingKeysAndTheOtherTypeGiveTheDefault) {
    PreferenceStore s(file.string());
    EXPECT_FALSE(s.has("Map"));
    EXPECT_EQ(s.get_int("Map", 3), 3);
    EXPECT_EQ(s.get_text("UserName", "New Player"), "New Player");

    s.set_text("Digits", "123");  // a text that looks like a number stays a text
    s.set_int("Number", 123);
    // has() asks only whether the key exists, while the getters also want the right type.
    EXPECT_TRUE(s.has("Digits"));
    EXPECT_EQ(s.get_int("Digits", -1), -1);
    EXPECT_EQ(s.get_text("Number", "def"), "def");
    EXPECT_EQ(s.get_text("Digits", "def"), "123");
    EXPECT_FALSE(logsink::contains("Preference store"));  // a mismatch is not an error
}

TEST_F(PrefsTest, KeysAreCaseSensitive) {
    PreferenceStore s(file.string());
    s.set_text("UserName", "Main Screen");
    s.set_text("Username", "Online");
    EXPECT_EQ(s.get_text("UserName", ""), "Main Screen");
    EXPECT_EQ(s.get_text("Username", ""), "Online");
    EXPECT_FALSE(s.has("USERNAME"));
    // An integer under "tankname" must neither hide nor fill "TankName", which was never set.
    s.set_int("tankname", 1);
    EXPECT_EQ(s.get_text("TankName", "empty"), "empty");
}

// The store is opened and closed once to create the table, and then another connection puts in
// values the store itself never writes. 4294967296 is 2 to the 32nd: cut to its low 32 bits it
// would read as 0, so getting 11 shows that it was refused rather than shortened. The keys still
// count as present.
TEST_F(PrefsTest, ForeignValuesInTheFileGiveTheDefaultWithAnError) {
    { PreferenceStore s(file.string()); }
    run_sql(file,
            "INSERT INTO preferences VALUES ('Big', 4294967296), ('Real', 1.5), "
            "('Blob', x'00ff')");
    PreferenceStore s(file.string());
    for (const char* key : {"Big", "Real", "Blob"}) {
        EXPECT_EQ(s.get_int(key, 11), 11) << key;
        EXPECT_EQ(s.get_text(key, "d"), "d") << key;
        EXPECT_TRUE(s.has(key)) << key;
    }
    EXPECT_TRUE(logsink::contains("\"Big\" holds 4294967296, outside the 32-bit range"));
    EXPECT_TRUE(logsink::contains("\"Real\" holds neither an integer nor a text"));
}

TEST_F(PrefsTest, CreatesMissingFolders) {
    fs::path nested = dir / "a" / "b" / "tankbattle" / PreferenceStore::kFileName;
    {
        PreferenceStore s(nested.string());
        EXPECT_TRUE(s.persistent());
        s.set_int("Map", 4);
    }
    EXPECT_TRUE(fs::is_regular_file(nested));
    EXPECT_EQ(PreferenceStore(nested.string()).get_int("Map", 3), 4);
}

// Each damaged file is moved aside byte for byte, and a working store takes its place.
TEST_F(PrefsTest, DamagedFilesAreMovedAsideNeverDestroyed) {
    // Fills a store with 400 texts of 200 characters, some 80,000 bytes, and closes it before
    // taking the file's bytes. The file is then removed, so that the cases start without one.
    auto real_store_bytes = [&](size_t keep) {
        {
            PreferenceStore s(file.string());
            for (int i = 0; i < 400; ++i) s.set_text("key" + std::to_string(i), std::string(200, char('a' + i % 26)));
        }
        std::string bytes = read_bytes(file);
        fs::remove(file);
        return keep == 0 ? bytes : bytes.substr(0, keep);
    };
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::string random(8192, '\0');
    for (char& c : random) c = static_cast<char>(rng());

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string full = real_store_bytes(0);
    // The cut inside a page falls at 4096 * 3 + 1000 = 13288 bytes, so the file must be longer
    // than that for the case to be a real cut.
    ASSERT_GT(full.size(), 16384u);
    const std::vector<Case> cases = {
        {"random bytes", random},
        {"a text file", "TotalGold=100\nTankName=BaseTank\n"},
        {"a short text file", "hi"},
        {"a store cut at half", full.substr(0, full.size() / 2)},
        {"a store cut inside a page", full.substr(0, 4096 * 3 + 1000)},
        {"a store cut inside its header", full.substr(0, 60)},
    };
    // Each round puts the damaged bytes where the store belongs, opens it, and expects a working
    // store there with the original bytes beside it under a broken- name. The old copies go first,
    // or the count of one would fail from the second round on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_broken_copies(dir);
        logsink::clear();
        write_bytes(file, c.bytes);
        std::string moved_to;
        {
            PreferenceStore s(file.string());
            EXPECT_TRUE(s.persistent());
            // Even the cut stores give the default: nothing is carried over from the damaged file
            // into the new one.
            EXPECT_EQ(s.get_int("TotalGold", 0), 0);
            EXPECT_TRUE(s.set_int("TotalGold", 25));
            moved_to = s.moved_aside_to();
        }
        auto copies = broken_copies(dir);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(moved_to, copies[0].string()) << "the store tells where the damaged file went";
        EXPECT_EQ(read_bytes(copies[0]), c.bytes);
        // Nothing else left behind: the log files the check itself made are gone.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{PreferenceStore::kFileName, copies[0].filename().string()}));
        EXPECT_TRUE(logsink::contains(file.string() + " is not a valid store"));
        EXPECT_TRUE(logsink::contains("moved it to " + copies[0].string()));
        // Stops the test here if nothing was logged, since front() on an empty list is undefined.
        ASSERT_FALSE(logsink::lines().empty());
        EXPECT_EQ(logsink::lines().front().level, LogLevel::Error);

        // The fresh store is good: reopening keeps the value and moves nothing.
        logsink::clear();
        EXPECT_EQ(PreferenceStore(file.string()).get_int("TotalGold", 0), 25);
        EXPECT_EQ(broken_copies(dir).size(), 1u);
        EXPECT_FALSE(logsink::contains("not a valid store"));
        fs::remove(file);
    }
}

// SQLite looks for a database's log under the database's name plus "-wal". Left behind, the old
// log would lie beside the fresh store as if it were its own, so it must move and take the copy's
// name with the same ending.
TEST_F(PrefsTest, LogFilesOfADamagedFileMoveWithIt) {
    write_bytes(file, "garbage that is no database");
    write_bytes(fs::path(file.string() + "-wal"), "its write-ahead log");
    { PreferenceStore(file.string()).set_int("Map", 6); }
    auto copies = broken_copies(dir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_bytes(copies[0]), "garbage that is no database");
    EXPECT_EQ(read_bytes(copies[0].string() + "-wal"), "its write-ahead log");
    EXPECT_EQ(PreferenceStore(file.string()).get_int("Map", 3), 6);
}

// Two breakages one right after the other must give two names, or the second move would overwrite
// the first copy.
TEST_F(PrefsTest, SecondBreakageGetsItsOwnName) {
    write_bytes(file, "first");
    { PreferenceStore s(file.string()); }
    write_bytes(file, "second");
    { PreferenceStore s(file.string()); }
    auto copies = broken_copies(dir);
    ASSERT_EQ(copies.size(), 2u);
    // The order of the copies does not tell which came first, so their contents are sorted before
    // comparing.
    std::vector<std::string> contents = {read_bytes(copies[0]), read_bytes(copies[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

// Covers valid databases that the store did not make. What decides is whether the name of its
// table is taken: if it is free, the table is added next to the others; if something of another
// shape has it, the whole file is moved aside as a damaged one would be.
TEST_F(PrefsTest, ForeignSqliteFiles) {
    // Another table only: ours is added, theirs kept.
    run_sql(file, "CREATE TABLE other(x); INSERT INTO other VALUES (5)");
    {
        PreferenceStore s(file.string());
        s.set_int("Map", 2);
    }
    EXPECT_TRUE(broken_copies(dir).empty());
    run_sql(file, "INSERT INTO other SELECT x + 1 FROM other");  // still a working database
    EXPECT_EQ(PreferenceStore(file.string()).get_int("Map", 3), 2);

    // Our table's name with another layout: not ours, so moved aside untouched.
    const std::vector<std::string> layouts = {
        "CREATE TABLE preferences(key TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE preferences(key TEXT PRIMARY KEY NOT NULL, value ANY NOT NULL)",  // not strict
        "CREATE TABLE Preferences(k TEXT PRIMARY KEY NOT NULL, value ANY NOT NULL) STRICT",
        "CREATE TABLE preferences(key TEXT PRIMARY KEY NOT NULL, value ANY NOT NULL, x INT) STRICT",
        "CREATE VIEW preferences AS SELECT 1 AS key, 2 AS value",
    };
    // SQLite ignores case in table names, so "Preferences" takes the name as well, and so does a
    // view. The rest differ in strictness, in a column's name or type, or by an extra column.
    for (const auto& sql : layouts) {
        SCOPED_TRACE(sql);
        // Without this the CREATE would run in the previous round's store, where the table already
        // exists, and fail.
        fs::remove(file);
        remove_broken_copies(dir);
        run_sql(file, sql);
        std::string before = read_bytes(file);
        logsink::clear();
        {
            PreferenceStore s(file.string());
            EXPECT_TRUE(s.set_text("TankName", "BaseTank"));
        }
        auto copies = broken_copies(dir);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(read_bytes(copies[0]), before);
        EXPECT_TRUE(logsink::contains("different"));
        EXPECT_EQ(PreferenceStore(file.string()).get_text("TankName", ""), "BaseTank");
    }
}

// Both stay open throughout, so each read must notice what the other has written since: a writes
// 10, b adds 5 to the value it sees, and a then reads 15.
TEST_F(PrefsTest, TwoStoresInOneProcessShareTheFile) {
    PreferenceStore a(file.string());
    PreferenceStore b(file.string());
    a.set_int("TotalGold", 10);
    EXPECT_EQ(b.get_int("TotalGold", 0), 10);
    b.set_int("TotalGold", b.get_int("TotalGold", 0) + 5);
    EXPECT_EQ(a.get_int("TotalGold", 0), 15);
    // The writers swap each round: for i = 3, a writes k3 and b writes t3; for i = 4, b writes k4
    // and a writes t4. Reading every k through a and every t through b therefore covers own and
    // foreign writes.
    for (int i = 0; i < 50; ++i) {
        (i % 2 ? a : b).set_int("k" + std::to_string(i), i);
        (i % 2 ? b : a).set_text("t" + std::to_string(i), std::to_string(i));
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(a.get_int("k" + std::to_string(i), -1), i);
        EXPECT_EQ(b.get_text("t" + std::to_string(i), ""), std::to_string(i));
    }
}

TEST_F(PrefsTest, UnusablePathsAreLeftAloneAndTheRunGoesOnInMemory) {
    // Two paths that can never hold a store: in the first a folder stands where the file should
    // be, in the second a plain file stands where its folder should be. Unlike a damaged store,
    // neither may be moved aside.
    fs::create_directories(dir / "isdir" / PreferenceStore::kFileName / "inside");
    write_bytes(dir / "plainfile", "not a folder");
    const std::vector<fs::path> paths = {dir / "isdir" / PreferenceStore::kFileName,
                                         dir / "plainfile" / PreferenceStore::kFileName};
    for (const auto& p : paths) {
        SCOPED_TRACE(p.string());
        logsink::clear();
        PreferenceStore s(p.string());
        EXPECT_FALSE(s.persistent());
        EXPECT_FALSE(s.problem().empty());
        EXPECT_TRUE(s.moved_aside_to().empty());
        EXPECT_TRUE(logsink::contains("Preference store " + p.string() + " cannot be used"));
        EXPECT_FALSE(s.set_int("TotalGold", 7));  // not on disk, and says so
        // The value is kept for this run although the write returned false, so callers can go on
        // reading what they set.
        EXPECT_EQ(s.get_int("TotalGold", 0), 7);
    }
    EXPECT_TRUE(fs::is_directory(dir / "isdir" / PreferenceStore::kFileName / "inside"));
    EXPECT_EQ(read_bytes(dir / "plainfile"), "not a folder");
}

TEST_F(PrefsTest, FileThatCannotBeWrittenIsLeftAlone) {
    { PreferenceStore(file.string()).set_int("TotalGold", 80); }
    // Root ignores permission bits, so make the file immutable where the system allows it.
    std::string cmd = "chattr +i '" + file.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "chattr +i is not available here";
    // Until the attribute is taken off below, the checks are EXPECTs, which carry on after a
    // failure. An ASSERT would leave the test early with an immutable file, which the clean-up of
    // the folder could not delete.
    std::string before = read_bytes(file);
    {
        PreferenceStore s(file.string());
        EXPECT_FALSE(s.persistent());
        EXPECT_TRUE(logsink::contains(file.string() + " cannot be used (the file cannot be written)"));
        EXPECT_FALSE(s.set_int("TotalGold", 0));
    }
    std::system(("chattr -i '" + file.string() + "'").c_str());
    EXPECT_EQ(read_bytes(file), before);
    // Still 80: the 0 written while the file was locked down never reached it.
    EXPECT_EQ(PreferenceStore(file.string()).get_int("TotalGold", 0), 80);
}

TEST_F(PrefsTest, SideFilesThatCannotBeWrittenAreNamedAndTheStoreLeftAlone) {
    // A store made writable again can keep read-only side files from the time it was not.
    // Root ignores permission bits, so the files are made immutable where the system allows.
    { PreferenceStore(file.string()).set_int("TotalGold", 80); }
    // One kind of side file at a time, so that the message must name the very file that is in the
    // way.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(suffix);
        fs::path side = file.string() + suffix;
        write_bytes(side, "");
        if (std::system(("chattr +i '" + side.string() + "' 2>/dev/null").c_str()) != 0) {
            // A skip leaves the test at once, so the side file is removed first.
            fs::remove(side);
            GTEST_SKIP() << "chattr +i is not available here";
        }
        std::string before = read_bytes(file);
        logsink::clear();
        {
            PreferenceStore s(file.string());
            EXPECT_FALSE(s.persistent());
            EXPECT_EQ(s.problem(), "its side file " + side.string() + " cannot be written (Operation not permitted)");
            EXPECT_TRUE(logsink::contains(file.string() + " cannot be used (its side file"));
            EXPECT_FALSE(s.set_int("TotalGold", 0));
            EXPECT_EQ(s.get_int("TotalGold", 0), 0);
        }
        // The attribute has to go before the file can be removed, and the file before the store is
        // opened again below, or that opening would be refused as well.
        std::system(("chattr -i '" + side.string() + "'").c_str());
        fs::remove(side);
        EXPECT_EQ(read_bytes(file), before);
        EXPECT_TRUE(broken_copies(dir).empty());
        EXPECT_EQ(PreferenceStore(file.string()).get_int("TotalGold", 0), 80);
    }
}

// Looking at a folder must leave no trace in it: the same names, the same bytes, no side files and
// nothing moved aside, even when the store is damaged. The folder is built anew for each case,
// then listed before and after.
TEST_F(PrefsTest, LookOnlyStoreChangesNothingInItsFolder) {
    PreferenceStore::Options look;
    look.read_only = true;
    struct Case {
        const char* name;
        std::function<void()> make;  // what the folder holds
        int32_t gold;                // what a read finds
        bool usable;
    };
    // Where gold is 5 the read found nothing and gave its default, which is also 5; only the real
    // store answers 80.
    const Case cases[] = {
        {"no store", [] {}, 5, false},
        {"a store", [&] { PreferenceStore(file.string()).set_int("TotalGold", 80); }, 80, true},
        {"a damaged store", [&] { write_bytes(file, "garbage that is no database"); }, 5, false},
        {"an empty file", [&] { write_bytes(file, ""); }, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make();
        auto before = names_in(dir);
        std::string bytes = fs::exists(file) ? read_bytes(file) : "";
        {
            PreferenceStore s(file.string(), look);
            // For a look-only store, persistent() says that the file could be read, not that it
            // takes writes: the real store gives true here and still refuses the write below.
            EXPECT_EQ(s.persistent(), c.usable);
            EXPECT_EQ(s.get_int("TotalGold", 5), c.gold);
            EXPECT_FALSE(s.set_int("TotalGold", 9)) << "a look-only store takes no writes";
        }
        EXPECT_EQ(names_in(dir), before);
        if (fs::exists(file)) { EXPECT_EQ(read_bytes(file), bytes); }
    }
    EXPECT_EQ(PreferenceStore((dir / "missing" / "prefs.sqlite3").string(), look).get_int("TotalGold", 3), 3);
    EXPECT_FALSE(fs::exists(dir / "missing")) << "nor does it make folders";
}

// Adds a second SQLite connection to the fixture, to play another program holding the file.
// SQLite's locks work between connections, so one process is enough. The table must exist before
// lock() is called, because it inserts a row, and the test must then call release() before it
// expects the store to get through.
class LockedPrefsTest : public PrefsTest {
protected:
    // Another connection that holds the file's write lock (or every lock) until released.
    void lock(bool everything) {
        ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
        // The exclusive locking mode is there because, with a write-ahead log, BEGIN EXCLUSIVE
        // alone still lets others read. BEGIN IMMEDIATE keeps out writers only.
        const char* sql = everything ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                       "INSERT INTO preferences VALUES ('held', 1);"
                                     : "BEGIN IMMEDIATE; INSERT INTO preferences VALUES ('held', 1);";
        ASSERT_EQ(sqlite3_exec(holder, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
    }
    // Rolls back, so the 'held' row never becomes part of the store.
    void release() {
        ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(holder);
        holder = nullptr;
    }
    // Closes the connection if a test ended before release(), which sets the pointer to null so
    // that nothing is closed twice. This comes before the base's own clean-up.
    void TearDown() override {
        if (holder) sqlite3_close(holder);
        PrefsTest::TearDown();
    }
    // A short wait, so that the tests that run into the lock on purpose finish quickly.
    PreferenceStore::Options fast{.busy_timeout_ms = 100};
    sqlite3* holder = nullptr;
};

// A locked file cannot be read, and neither can a damaged one, but this one must stay where it is:
// moving it aside would take the player's 500 away from the program that is using it.
TEST_F(LockedPrefsTest, FileLockedAtOpeningIsNotMovedAndKeepsItsData) {
    { PreferenceStore(file.string()).set_int("TotalGold", 500); }
    lock(true);
    {
        PreferenceStore s(file.string(), fast);
        EXPECT_FALSE(s.persistent());
        EXPECT_TRUE(logsink::contains(file.string() + " cannot be used"));
        EXPECT_TRUE(logsink::contains("locked"));
    }
    release();
    EXPECT_TRUE(broken_copies(dir).empty());
    EXPECT_EQ(PreferenceStore(file.string()).get_int("TotalGold", 0), 500);
}

TEST_F(LockedPrefsTest, WriteBlockedPastTheTimeoutIsReportedKeptAndRetried) {
    PreferenceStore s(file.string(), fast);
    s.set_int("TotalGold", 100);
    // Only writers are kept out, so the second store opened below can still read the 100 on disk.
    lock(false);
    EXPECT_FALSE(s.set_int("TotalGold", 40));
    EXPECT_TRUE(logsink::contains("could not write \"TotalGold\""));
    EXPECT_EQ(s.get_int("TotalGold", 0), 40);  // this run does not see the old value again
    EXPECT_EQ(PreferenceStore(file.string(), fast).get_int("TotalGold", 0), 100);
    release();

    // Writing another key also brings the blocked one to disk: the fresh store finds 40, though
    // TotalGold was not set again after the release.
    EXPECT_TRUE(s.set_text("TankName", "BaseTank"));
    PreferenceStore fresh(file.string());
    EXPECT_EQ(fresh.get_int("TotalGold", 0), 40);
    EXPECT_EQ(fresh.get_text("TankName", ""), "BaseTank");
}

TEST(PrefsDefaultDir, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    };
    const Case cases[] = {
        {"/data/xdg", "/home/p", "/data/xdg/tankbattle"},
        {nullptr, "/home/p", "/home/p/.local/share/tankbattle"},
        {"", "/home/p", "/home/p/.local/share/tankbattle"},
        {"relative/dir", "/home/p", "/home/p/.local/share/tankbattle"},  // ignored, as it must be
    };
    // A null xdg means the variable is unset, which differs from set but empty; both must lead to
    // HOME. It has to be removed explicitly, as the case before may have set it.
    for (const auto& c : cases) {
        if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
        else unsetenv("XDG_DATA_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(PreferenceStore::default_dir(), c.want) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(PrefsGlobal, WithoutAStoreATemporaryOneIsUsedWithAWarning) {
    logsink::set_echo(false);
    logsink::clear();
    // The global store belongs to the whole process, so this test needs every earlier one to have
    // left it closed, and closes it itself at the end.
    EXPECT_FALSE(prefs_open());
    // The first call of prefs() creates the temporary store; prefs_open() only asks and creates
    // nothing.
    prefs().set_int("Map", 5);
    EXPECT_TRUE(prefs_open());
    EXPECT_TRUE(logsink::contains("No preference store was opened"));
    ASSERT_FALSE(logsink::lines().empty());
    EXPECT_EQ(logsink::lines().front().level, LogLevel::Warning);
    EXPECT_EQ(prefs().get_int("Map", 3), 5);
    // Noted now, because after the swap below prefs() answers with the new store's path.
    fs::path temp_dir = fs::path(prefs().path()).parent_path();
    EXPECT_TRUE(fs::exists(prefs().path()));

    std::string tmpl = (fs::temp_directory_path() / ("tb-prefs-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so from here on tmpl is the name of the real folder.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::string mine = (fs::path(tmpl) / PreferenceStore::kFileName).string();
    set_prefs(std::make_unique<PreferenceStore>(mine));
    EXPECT_EQ(prefs().path(), mine);
    EXPECT_EQ(prefs().get_int("Map", 3), 3);
    EXPECT_FALSE(fs::exists(temp_dir));  // the temporary folder went with its store
    // Closes the store before its folder is deleted.
    set_prefs(nullptr);
    EXPECT_FALSE(prefs_open());
    fs::remove_all(tmpl);
}

// Values written together reach the file together, in their order, or not at all: a failure
// at any one of them keeps none, every key reads as before, and the store goes on working.
TEST_F(PrefsTest, ValuesWrittenTogetherAreKeptAllOrNone) {
    struct Case {
        const char* failing;
        bool kept;
    };
    // The failure strikes the first, the middle and the last value in turn. The last is the
    // hardest: when C fails, A and B have already been written and must be undone.
    for (Case c : {Case{nullptr, true}, {"A", false}, {"B", false}, {"C", false}}) {
        SCOPED_TRACE(c.failing ? std::string("the write of ") + c.failing + " fails" : "no failure");
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            PreferenceStore s(file.string());
            s.set_int("A", 1);
            s.set_text("C", "before");
            // Recording starts after the two preparing writes, so these are not in the list
            // checked at the end.
            store_probe::record_writes(file.string());
            if (c.failing) store_probe::fail_writes_of(file.string(), c.failing);
            logsink::clear();
            EXPECT_EQ(s.set_together({{"A", 2}, {"B", std::string("new")}, {"C", std::string("after")}}), c.kept);
            // A single write that is blocked keeps its new value in memory for a later try, but a
            // failed group is dropped altogether: A reads 1 again at once, and also after D has
            // been written and the file reopened.
            EXPECT_EQ(s.get_int("A", 0), c.kept ? 2 : 1);
            EXPECT_EQ(s.get_text("B", "none"), c.kept ? "new" : "none");
            EXPECT_EQ(s.get_text("C", ""), c.kept ? "after" : "before");
            EXPECT_EQ(logsink::contains("none of the 3 values"), !c.kept);
            EXPECT_TRUE(s.set_int("D", 4)) << "single writes go on";
        }
        using Keys = std::vector<std::string>;
        // The list names only writes that lasted: if C fails, neither A nor B appears, just the
        // later D.
        EXPECT_EQ(store_probe::writes(file.string()), (c.kept ? Keys{"A", "B", "C", "D"} : Keys{"D"}));
        PreferenceStore again(file.string());
        EXPECT_EQ(again.get_int("A", 0), c.kept ? 2 : 1);
        EXPECT_EQ(again.get_text("B", "none"), c.kept ? "new" : "none");
        EXPECT_EQ(again.get_int("D", 0), 4);
    }
}

// A second copy of the game on a profile in use: it sees the progress as it stood, and what
// it changes stays in its memory, while the file goes on with the first copy's writes.
TEST_F(PrefsTest, AMemoryCopyReadsTheFileOnceAndNeverWritesIt) {
    PreferenceStore first(file.string());
    ASSERT_TRUE(first.set_int("TotalGold", 59));
    ASSERT_TRUE(first.set_text("UserName", "Ann"));
    PreferenceStore::Options o;
    o.memory_copy = true;
    PreferenceStore copy(file.string(), o);
    EXPECT_FALSE(copy.persistent());
    EXPECT_EQ(copy.get_int("TotalGold", 0), 59);
    EXPECT_EQ(copy.get_text("UserName", ""), "Ann");
    // The writes are worked out inside the call, from what the copy holds at that moment: 59 - 20
    // = 39. It returns true although nothing goes to disk, unlike a store that fell back to memory
    // because its file was unusable, whose set_int returns false.
    EXPECT_TRUE(copy.update([&]() -> std::vector<PreferenceStore::Write> {
        return {{"TotalGold", copy.get_int("TotalGold", 0) - 20}, {"Map4Unlock", std::string("Unlocked")}};
    }));
    EXPECT_EQ(copy.get_int("TotalGold", 0), 39);
    ASSERT_TRUE(first.set_int("TotalEXP", 5));
    EXPECT_EQ(copy.get_int("TotalEXP", 0), 0) << "read once, at opening";
    PreferenceStore again(file.string());
    // 59 and not 39, since the copy's spending stayed with the copy, while the first store's later
    // TotalEXP is there.
    EXPECT_EQ(again.get_int("TotalGold", 0), 59);
    EXPECT_FALSE(again.has("Map4Unlock"));
    EXPECT_EQ(again.get_int("TotalEXP", 0), 5);
    // A copy of a profile with no file yet starts empty and makes none.
    o.memory_copy = true;
    PreferenceStore none((dir / "elsewhere" / PreferenceStore::kFileName).string(), o);
    EXPECT_EQ(none.get_int("TotalGold", -1), -1);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}
