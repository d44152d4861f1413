#include "platform/prefs/preference_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "platform/engine/log.h"
#include "platform/prefs/save_sync.h"

namespace fs = std::filesystem;

namespace {

// STRICT keeps the ANY column's values exactly as bound: a text "123" stays a text.
// The primary key uses the binary collation, so keys are case-sensitive.
constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS preferences ("
    "key TEXT PRIMARY KEY NOT NULL, value ANY NOT NULL) STRICT, WITHOUT ROWID";
constexpr const char* kSelectSql = "SELECT value FROM preferences WHERE key = ?1";
constexpr const char* kUpsertSql =
    "INSERT INTO preferences(key, value) VALUES(?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

using Value = std::variant<int32_t, std::string>;

// The files SQLite keeps next to a database.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

enum class Fault { None, Broken, Unusable };

struct Outcome {
    Fault fault = Fault::None;
    std::string reason;
};

// Damage to the file itself; anything else (locks, permissions, I/O) is not the file's fault
// and must never get it moved.
Fault classify(int rc) {
    int primary = rc & 0xff;
    return (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) ? Fault::Broken : Fault::Unusable;
}

struct FileId {
    bool ok = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return ok && o.ok && dev == o.dev && ino == o.ino; }
};

FileId file_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino};
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Renames without ever replacing an existing file. Returns 0 or an errno value.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system cannot refuse to replace; check first instead.
    if (::access(to.c_str(), F_OK) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

struct PreferenceStore::Impl {
    struct Stored {
        enum Kind { Missing, Int, Text, Bad } kind = Missing;
        int32_t i = 0;
        std::string s;
    };

    std::string path;
    Options options;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* upsert = nullptr;
    bool persistent = false;
    std::string problem;
    std::string moved_to;
    // Writes that did not reach the disk: still seen by reads, tried again on the next write.
    std::map<std::string, Value> pending;

    ~Impl() { close(); }

    void close() {
        sqlite3_finalize(select);
        sqlite3_finalize(upsert);
        select = upsert = nullptr;
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    Outcome fail(int rc, const std::string& what) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        Outcome out{classify(rc), what + ": " + msg};
        close();
        return out;
    }

    // SQLite answers "busy" at once, without waiting, where waiting could deadlock (two
    // connections switching a new file to WAL together). Such steps are tried again until
    // the busy timeout has passed since the first try.
    int step(sqlite3_stmt* st) const {
        auto start = std::chrono::steady_clock::now();
        auto limit = std::chrono::milliseconds(options.busy_timeout_ms);
        for (;;) {
            int rc = sqlite3_step(st);
            int primary = rc & 0xff;
            if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) return rc;
            if (std::chrono::steady_clock::now() - start >= limit) return rc;
            sqlite3_reset(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // One statement, its rows ignored.
    bool exec(const char* sql, int* rc_out) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = step(st)) == SQLITE_ROW) {}
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        *rc_out = rc;
        return rc == SQLITE_OK;
    }

    // Runs a one-row pragma and returns its first column as text.
    int pragma_text(const char* sql, std::string* out) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = step(st);
            if (rc == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                *out = t ? reinterpret_cast<const char*>(t) : "";
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                out->clear();
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(st);
        return rc;
    }

    // Our table must look exactly as we create it; anything else under its name is not ours.
    Outcome check_table(bool* exists) {
        *exists = false;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA main.table_list('preferences')", -1, &st, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "reading the schema");
        rc = step(st);
        std::string problem;
        if (rc == SQLITE_ROW) {
            *exists = true;
            std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            if (type != "table" || sqlite3_column_int(st, 3) != 2 || sqlite3_column_int(st, 5) != 1)
                problem = "the preferences table has a different layout";
        } else if (rc != SQLITE_DONE) {
            sqlite3_finalize(st);
            return fail(rc, "reading the schema");
        }
        sqlite3_finalize(st);
        if (!*exists) return {};
        if (problem.empty()) {
            struct Column {
                const char* name;
                const char* type;
                int notnull;
                int pk;
            };
            static constexpr Column kColumns[] = {{"key", "TEXT", 1, 1}, {"value", "ANY", 1, 0}};
            rc = sqlite3_prepare_v2(db, "PRAGMA main.table_info('preferences')", -1, &st, nullptr);
            if (rc != SQLITE_OK) return fail(rc, "reading the schema");
            int n = 0;
            while ((rc = step(st)) == SQLITE_ROW) {
                const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                if (n >= 2 || std::strcmp(name, kColumns[n].name) != 0 || std::strcmp(type, kColumns[n].type) != 0 ||
                    sqlite3_column_int(st, 3) != kColumns[n].notnull || sqlite3_column_int(st, 5) != kColumns[n].pk)
                    problem = "the preferences table has different columns";
                ++n;
            }
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE) return fail(rc, "reading the schema");
        }
        if (!problem.empty()) {
            close();
            return {Fault::Broken, problem};
        }
        return {};
    }

    // The side files SQLite keeps (write-ahead log, shared index) are made with the store's
    // permissions at the time; a store made writable again may still carry read-only ones,
    // and every write would then fail. Gives them back their write permission when this user
    // may, and otherwise says which one stands in the way. Runs before SQLite opens them.
    Outcome check_side_files(const std::string& file) {
        struct stat main_st {};
        int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return {};  // missing (made fresh) or unwritable (found out by SQLite)
        bool have_main = ::fstat(fd, &main_st) == 0;
        ::close(fd);
        for (const char* suffix : kCompanions) {
            std::string side = file + suffix;
            fd = ::open(side.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                continue;
            }
            int err = errno;
            if (err == ENOENT) continue;
            struct stat st {};
            if ((err == EACCES || err == EPERM) && have_main && ::stat(side.c_str(), &st) == 0 &&
                st.st_uid == ::geteuid() && ::chmod(side.c_str(), (st.st_mode | main_st.st_mode) & 07777) == 0) {
                fd = ::open(side.c_str(), O_RDWR | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    log_info("Preference store {}: {} could not be written; gave it back its write permission", path,
                             side);
                    continue;
                }
                err = errno;
            }
            return {Fault::Unusable, "its side file " + side + " cannot be written (" + std::strerror(err) + ")"};
        }
        return {};
    }

    // The last word is SQLite's: a write lock it cannot take means no write would work.
    Outcome probe_write() {
        int rc = SQLITE_OK;
        if (exec("BEGIN IMMEDIATE", &rc)) {
            exec("ROLLBACK", &rc);
        } else if ((rc & 0xff) == SQLITE_READONLY) {
            return fail(rc, "it cannot be written");
        }
        return {};  // busy: another process is writing, which the file allows
    }

    // A look-only open of a store that cannot be written and has no side files.
    static bool look_without_side_files(const std::string& file) {
        for (const char* suffix : kCompanions)
            if (::access((file + suffix).c_str(), F_OK) == 0) return false;
        int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        return errno == EACCES || errno == EPERM || errno == EROFS;
    }

    static std::string uri_escape(const std::string& s) {
        std::string out;
        for (unsigned char c : s) {
            if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) out += fmt::format("%{:02X}", c);
            else out += char(c);
        }
        return out;
    }

    Outcome open(const std::string& file) {
        const bool look = options.read_only && file != ":memory:";
        int flags = look ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        std::string name = file;
        if (!look && file != ":memory:") {
            Outcome sides = check_side_files(file);
            if (sides.fault != Fault::None) return sides;
        }
        if (look && look_without_side_files(file)) {
            // Nobody can be writing a file that cannot be written, and there is no log to
            // read: reading it as it stands leaves no side files behind.
            flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
            name = "file:" + uri_escape(file) + "?immutable=1";
        }
        int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "opening");
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, options.busy_timeout_ms);
        // Until the file is known to be good, closing must not fold a log into it.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

        // Read-only check first: a damaged file must be left byte for byte as it was.
        std::string check;
        rc = pragma_text("PRAGMA quick_check", &check);
        if (rc != SQLITE_OK) return fail(rc, "checking");
        if (check != "ok") {
            close();
            return {Fault::Broken, "integrity check failed: " + check};
        }

        if (!look) {
            // SQLite quietly falls back to reading only; every write would then fail.
            if (sqlite3_db_readonly(db, "main") == 1) {
                close();
                return {Fault::Unusable, "the file cannot be written"};
            }
            Outcome writable = probe_write();
            if (writable.fault != Fault::None) return writable;
        }

        bool exists = false;
        Outcome table = check_table(&exists);
        if (table.fault != Fault::None) return table;
        if (look) {
            if (!exists) {
                close();
                return {Fault::Unusable, "it holds no preferences"};
            }
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            if (!exec("PRAGMA query_only=1", &rc)) return fail(rc, "opening for reading");
            return prepare();
        }

        std::string mode;
        const char* want = options.journal == Journal::Wal ? "wal" : "delete";
        rc = pragma_text(options.journal == Journal::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE",
                         &mode);
        if (rc != SQLITE_OK) return fail(rc, "setting the journal mode");
        if (mode != want && file != ":memory:")
            log_warning("Preference store {}: journal mode is {} instead of {}", path, mode, want);
        // FULL: the commit is synced before the call returns, so a write survives a power cut.
        if (!exec("PRAGMA synchronous=FULL", &rc)) return fail(rc, "setting synchronous mode");
        if (!exists && !exec(kCreateSql, &rc)) return fail(rc, "creating the table");
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        return prepare();
    }

    Outcome prepare() {
        int rc = sqlite3_prepare_v3(db, kSelectSql, -1, SQLITE_PREPARE_PERSISTENT, &select, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_prepare_v3(db, kUpsertSql, -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "preparing statements");
        return {};
    }

    // Moves a damaged file (and the log files it came with) to a new name; never replaces
    // anything. Returns "" when the path is free for a fresh store, otherwise what went wrong.
    std::string move_aside(const FileId& judged, const std::vector<std::string>& companions, std::string* moved_to) {
        if (!(file_id(path) == judged)) return "";  // someone else already replaced it
        std::string base = path + ".broken-" + timestamp();
        for (int n = 0; n < 1000; ++n) {
            std::string target = n == 0 ? base : base + "-" + std::to_string(n);
            bool taken = false;
            for (const auto& suffix : companions) taken = taken || ::access((target + suffix).c_str(), F_OK) == 0;
            if (taken) continue;
            int err = rename_no_replace(path, target);
            if (err == EEXIST) continue;
            if (err == ENOENT) return "";  // moved by another process meanwhile
            if (err != 0) return std::strerror(err);
            *moved_to = target;
            for (const auto& suffix : companions) {
                int e = rename_no_replace(path + suffix, target + suffix);
                if (e != 0 && e != ENOENT)
                    log_error("Preference store {}: could not move {} aside ({})", path, path + suffix,
                              std::strerror(e));
            }
            return "";
        }
        return "no free name to move it to";
    }

    Stored lookup(const std::string& key) const {
        Stored out;
        if (auto it = pending.find(key); it != pending.end()) {
            if (auto* i = std::get_if<int32_t>(&it->second)) {
                out.kind = Stored::Int;
                out.i = *i;
            } else {
                out.kind = Stored::Text;
                out.s = std::get<std::string>(it->second);
            }
            return out;
        }
        sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        int rc = step(select);
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(select, 0)) {
            case SQLITE_INTEGER: {
                sqlite3_int64 v = sqlite3_column_int64(select, 0);
                if (v >= INT32_MIN && v <= INT32_MAX) {
                    out.kind = Stored::Int;
                    out.i = static_cast<int32_t>(v);
                } else {
                    out.kind = Stored::Bad;
                    log_error(
                        "Preference store {}: \"{}\" holds {}, outside the 32-bit range; "
                        "using the default",
                        path, key, v);
                }
                break;
            }
            case SQLITE_TEXT: {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
                out.kind = Stored::Text;
                out.s.assign(t ? t : "", sqlite3_column_bytes(select, 0));
                break;
            }
            default:
                out.kind = Stored::Bad;
                log_error(
                    "Preference store {}: \"{}\" holds neither an integer nor a text; "
                    "using the default",
                    path, key);
            }
        } else if (rc != SQLITE_DONE) {
            log_error("Preference store {}: could not read \"{}\" ({}); using the default", path, key,
                      sqlite3_errmsg(db));
        }
        sqlite3_reset(select);
        sqlite3_clear_bindings(select);
        return out;
    }

    // The values of the store at `file` into this (memory) store, as they stand: nothing is
    // created, and a file that cannot be read leaves this store empty.
    void copy_from(const std::string& file) {
        sqlite3* src = nullptr;
        if (sqlite3_open_v2(file.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(src, options.busy_timeout_ms);
            if (sqlite3_backup* b = sqlite3_backup_init(db, "main", src, "main")) {
                int rc = sqlite3_backup_step(b, -1);
                sqlite3_backup_finish(b);
                if (rc != SQLITE_DONE)
                    log_error("Preference store {}: could not read its values ({}); starting empty", file,
                              sqlite3_errstr(rc));
            }
        }
        sqlite3_close_v2(src);
    }

    bool store_row(const std::string& key, const Value& v, std::string* error) {
        sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (auto* i = std::get_if<int32_t>(&v)) sqlite3_bind_int(upsert, 2, *i);
        else {
            const std::string& s = std::get<std::string>(v);
            sqlite3_bind_text(upsert, 2, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        }
        int rc = step(upsert);
        if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
        sqlite3_reset(upsert);
        sqlite3_clear_bindings(upsert);
        return rc == SQLITE_DONE;
    }

    bool write(const std::string& key, Value v) {
        std::string error;
        if (!store_row(key, v, &error)) {
            log_error(
                "Preference store {}: could not write \"{}\" ({}); the value is kept for "
                "this run and written again with the next write",
                path, key, error);
            pending[key] = std::move(v);
            return false;
        }
        pending.erase(key);
        // The file takes writes again: catch up on the ones that failed before.
        for (auto it = pending.begin(); it != pending.end();) {
            if (!store_row(it->first, it->second, &error)) break;
            log_info("Preference store {}: wrote \"{}\" after an earlier failure", path, it->first);
            it = pending.erase(it);
        }
        return persistent;
    }

    // One transaction for all of `writes`. Values pending from an earlier failed write are
    // left for the next single write: they must not ride in, or out, with this group.
    bool write_together(const std::vector<Write>& writes) {
        return write_decided([&] { return writes; });
    }

    // `decide` runs inside the transaction, with the write lock held from its first read: no
    // other process can change what it reads before its writes land.
    bool write_decided(const std::function<std::vector<Write>()>& decide) {
        int rc = SQLITE_OK;
        if (!exec("BEGIN IMMEDIATE", &rc)) {
            log_error(
                "Preference store {}: could not start writing values together ({}); "
                "none was written",
                path, sqlite3_errstr(rc));
            return false;
        }
        std::vector<Write> writes = decide();
        if (writes.empty()) {
            exec("ROLLBACK", &rc);
            return true;
        }
        std::string error;
        for (const auto& [key, value] : writes) {
            if (store_row(key, value, &error)) continue;
            exec("ROLLBACK", &rc);
            log_error(
                "Preference store {}: could not write \"{}\" ({}); none of the {} values "
                "written with it was kept",
                path, key, error, writes.size());
            return false;
        }
        if (!exec("COMMIT", &rc)) {
            std::string why = sqlite3_errmsg(db);
            exec("ROLLBACK", &rc);
            log_error(
                "Preference store {}: could not commit {} values written together ({}); "
                "none was kept",
                path, writes.size(), why);
            return false;
        }
        for (const auto& w : writes) pending.erase(w.first);
        return true;
    }
};

PreferenceStore::PreferenceStore(const std::string& path) : PreferenceStore(path, Options{}) {}

PreferenceStore::PreferenceStore(const std::string& path, const Options& options) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.path = path;
    s.options = options;

    if (options.memory_copy) {
        s.open(":memory:");
        s.copy_from(path);
        s.persistent = false;
        return;
    }

    Outcome out;
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !options.read_only && !fs::is_directory(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) out = {Fault::Unusable, "cannot create its folder: " + ec.message()};
    }
    if (out.fault == Fault::None && fs::exists(fs::symlink_status(path, ec)) && !fs::is_regular_file(path, ec))
        out = {Fault::Unusable, "it is not a regular file"};

    if (out.fault == Fault::None && options.read_only && !fs::exists(fs::symlink_status(path, ec))) {
        // Nothing to look at: every read gives its default, and nothing is made.
        s.open(":memory:");
        return;
    }

    if (out.fault == Fault::None) {
        // Log files that were there before belong to the file. The ones our own check made
        // are empty and stay: the fresh store takes them over, and removing them could pull
        // them from under another process that opened a fresh store here meanwhile.
        std::vector<std::string> companions;
        for (const char* suffix : kCompanions)
            if (::access((path + suffix).c_str(), F_OK) == 0) companions.push_back(suffix);
        FileId judged = file_id(path);
        out = s.open(path);
        if (out.fault == Fault::Broken && options.read_only) {
            out = {Fault::Unusable, "it is not a valid store (" + out.reason + ")"};
        } else if (out.fault == Fault::Broken) {
            std::string moved_to;
            std::string err = s.move_aside(judged, companions, &moved_to);
            if (!err.empty()) {
                out = {Fault::Unusable,
                       "it is not a valid store (" + out.reason + ") and could not be moved aside: " + err};
            } else {
                s.moved_to = moved_to;
                if (!moved_to.empty())
                    log_error(
                        "Preference store {} is not a valid store ({}); moved it to {} "
                        "and started a fresh store",
                        path, out.reason, moved_to);
                out = s.open(path);
            }
        }
    }
    if (out.fault == Fault::None) {
        s.persistent = true;
        return;
    }
    log_error(
        "Preference store {} cannot be used ({}); the file is left as it is and this "
        "run's preferences are kept in memory only",
        path, out.reason);
    s.problem = out.reason;
    s.close();
    s.open(":memory:");
    s.persistent = false;
}

PreferenceStore::~PreferenceStore() = default;

int32_t PreferenceStore::get_int(const std::string& key, int32_t def) const {
    Impl::Stored v = impl_->lookup(key);
    return v.kind == Impl::Stored::Int ? v.i : def;
}

std::string PreferenceStore::get_text(const std::string& key, const std::string& def) const {
    Impl::Stored v = impl_->lookup(key);
    return v.kind == Impl::Stored::Text ? std::move(v.s) : def;
}

namespace {
// A durable write goes on to lasting storage where the platform needs telling.
bool synced(bool written) {
    if (written) saved_files_changed();
    return written;
}
}  // namespace

bool PreferenceStore::set_int(const std::string& key, int32_t value) { return synced(impl_->write(key, value)); }

bool PreferenceStore::set_text(const std::string& key, const std::string& value) {
    return synced(impl_->write(key, value));
}

bool PreferenceStore::set_together(const std::vector<Write>& writes) { return synced(impl_->write_together(writes)); }

bool PreferenceStore::update(const std::function<std::vector<Write>()>& decide) {
    return synced(impl_->write_decided(decide));
}

bool PreferenceStore::has(const std::string& key) const { return impl_->lookup(key).kind != Impl::Stored::Missing; }

const std::string& PreferenceStore::path() const { return impl_->path; }

bool PreferenceStore::persistent() const { return impl_->persistent; }

const std::string& PreferenceStore::problem() const { return impl_->problem; }

const std::string& PreferenceStore::moved_aside_to() const { return impl_->moved_to; }

std::string PreferenceStore::default_dir() {
#ifdef __EMSCRIPTEN__
    return "/data";  // mounted on the page's IndexedDB before main (web/pre.js)
#endif
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return (fs::path(xdg) / "tankbattle").string();
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buf[4096];
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) home = found->pw_dir;
    }
    if (home.empty()) home = ".";
    return (fs::path(home) / ".local" / "share" / "tankbattle").string();
}

namespace {

struct GlobalStore {
    std::mutex mutex;
    std::unique_ptr<PreferenceStore> store;
    std::string temp_dir;  // the folder prefs() made for itself; removed with its store

    void drop_temp() {
        if (temp_dir.empty()) return;
        std::error_code ec;
        fs::remove_all(temp_dir, ec);
        temp_dir.clear();
    }
    ~GlobalStore() {
        store.reset();
        drop_temp();
    }
};

GlobalStore& global_store() {
    static GlobalStore g;
    return g;
}

}  // namespace

PreferenceStore& prefs() {
    GlobalStore& g = global_store();
    std::lock_guard lock(g.mutex);
    if (!g.store) {
        std::error_code ec;
        std::string tmpl = (fs::temp_directory_path(ec) / ("tankbattle-prefs-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data())) {
            g.temp_dir = tmpl;
        } else {
            tmpl = (fs::temp_directory_path(ec) / ("tankbattle-prefs-" + std::to_string(::getpid()))).string();
        }
        std::string file = (fs::path(tmpl) / PreferenceStore::kFileName).string();
        log_warning(
            "No preference store was opened; using a temporary one at {} "
            "(nothing is kept after this run)",
            file);
        g.store = std::make_unique<PreferenceStore>(file);
    }
    return *g.store;
}

void set_prefs(std::unique_ptr<PreferenceStore> store) {
    GlobalStore& g = global_store();
    std::lock_guard lock(g.mutex);
    g.store = std::move(store);
    g.drop_temp();
}

bool prefs_open() {
    GlobalStore& g = global_store();
    std::lock_guard lock(g.mutex);
    return g.store != nullptr;
}
