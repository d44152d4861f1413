// The preference store: a persistent map from text keys to 32-bit integers or texts, on
// SQLite. Every write is durable when the call returns. Keys are case-sensitive; reading a
// key stored as the other type gives the default.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class PreferenceStore {
public:
    // Opens (or creates) the store file. A file that is not a valid store is moved aside
    // (a clear error names it and the new name) and a fresh store is started.
    explicit PreferenceStore(const std::string& path);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    int32_t get_int(const std::string& key, int32_t def) const;
    void set_int(const std::string& key, int32_t value);
    std::string get_text(const std::string& key, const std::string& def) const;
    void set_text(const std::string& key, const std::string& value);
    bool has(const std::string& key) const;

    const std::string& path() const;
    // The default folder: $XDG_DATA_HOME/tankbattle, else ~/.local/share/tankbattle.
    static std::string default_dir();
    static constexpr const char* kFileName = "prefs.sqlite3";

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The game's store for this run (opened by the application at start-up, or by a test).
PreferenceStore& prefs();
void set_prefs(std::unique_ptr<PreferenceStore> store);
bool prefs_open();
