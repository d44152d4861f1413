// The preference store: a persistent map from text keys to 32-bit integers or texts, on
// SQLite. Every write is durable when the call returns. Keys are case-sensitive; reading a
// key stored as the other type gives the default.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class PreferenceStore {
public:
    enum class Journal { Wal, Rollback };
    struct Options {
        // How long a read or write waits for another process's lock before giving up.
        int busy_timeout_ms = 5000;
        // Write-ahead log by default (one sync per write); rollback is kept for measuring.
        Journal journal = Journal::Wal;
        // Look only: the file is never created, moved, converted or written, and a missing
        // file reads as empty. Writes through the store fail.
        bool read_only = false;
        // A copy in memory: the file's values as they stand are read once, and every write
        // stays in memory (persistent() is false); the file is never written. For a second
        // copy of the game on a profile another one plays on.
        bool memory_copy = false;
    };

    // Opens (or creates) the store file, creating missing parent folders. A file that is not
    // a valid store is moved aside (a clear error names it and the new name) and a fresh store
    // is started. A file that cannot be used at all (unreadable, locked by another process
    // past the timeout, or it or a side file of it cannot be written) is left as it is, the
    // error is logged, and this store keeps its values in memory for the run (persistent()
    // is false). Side files that only lost their write permission are given it back when
    // they belong to this user and the store file itself can be written.
    explicit PreferenceStore(const std::string& path);
    PreferenceStore(const std::string& path, const Options& options);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    int32_t get_int(const std::string& key, int32_t def) const;
    std::string get_text(const std::string& key, const std::string& def) const;
    // True once the value is on disk. A failed write is logged, still seen by this store's
    // reads for the rest of the run, and tried again on the next write.
    bool set_int(const std::string& key, int32_t value);
    bool set_text(const std::string& key, const std::string& value);
    bool has(const std::string& key) const;

    // Several writes that reach the store together or not at all, in the order given (a
    // crash or a failure between two of them can never leave one without the other). True
    // when all took effect: on disk, or in memory for a store that is not persistent. False
    // when none did: the failure is logged and every key reads as it did before.
    using Value = std::variant<int32_t, std::string>;
    using Write = std::pair<std::string, Value>;
    bool set_together(const std::vector<Write>& writes);
    // A read and its writes that no other process can come between (a purchase: the gold
    // read, checked and reduced). `decide` reads through this store and returns the writes,
    // or none to write nothing; it runs with the store's write lock held and must not write
    // itself. True when its writes took effect (or it chose none); false when none did (the
    // failure is logged; `decide` may not have run).
    bool update(const std::function<std::vector<Write>()>& decide);

    const std::string& path() const;
    // False when the file could not be used and values live in memory only.
    bool persistent() const;
    // Why the file could not be used ("" when it could, or when a look-only store found none).
    const std::string& problem() const;
    // Where a damaged file was moved at opening ("" when none was).
    const std::string& moved_aside_to() const;
    // The default folder: $XDG_DATA_HOME/tankbattle, else ~/.local/share/tankbattle.
    static std::string default_dir();
    static constexpr const char* kFileName = "prefs.sqlite3";

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The game's store for this run (opened by the application at start-up, or by a test).
// Without one, prefs() opens a store in a fresh temporary folder and logs a warning.
PreferenceStore& prefs();
void set_prefs(std::unique_ptr<PreferenceStore> store);
bool prefs_open();
