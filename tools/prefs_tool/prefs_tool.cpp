// prefs_tool DIR COMMAND ...: reads and writes the preference store DIR/prefs.sqlite3.
//   set-int KEY V | get-int KEY DEF | set-text KEY V | get-text KEY DEF
//   write-loop PREFIX N   writes PREFIX0..PREFIX<N-1> = index, printing each index once stored
//   verify PREFIX N       checks PREFIX0..PREFIX<N-1> hold their index; exit 1 if any does not
//   purchase-loop PREFIX N  N purchases, each one transaction as the game's: PREFIXitem<i> =
//                           "Unlocked" and PREFIXgold = 1000000 - (i + 1); prints i once stored
//   verify-purchases PREFIX N  at least N purchases kept, and the gold left matches exactly
//                           the items kept (none bought without paying, none paid for and lost)
//   race-buy PREFIX B     buys for 1 gold of PREFIXgold, as the game's purchases do (the gold
//                           read, checked and reduced in one transaction), until none is left;
//                           item i is PREFIX<B>_<i> = i; prints i once bought
// PREFS_TOOL_BUSY_MS, when set, is how long a write waits for another process's lock, in
// milliseconds (0 to 600000; the game's own 5000 otherwise).
// The reads (get-int, get-text, verify, verify-purchases) only look: a missing store reads as
// empty and stays missing, a damaged one is reported and left where it is.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: prefs_tool DIR set-int KEY V | get-int KEY DEF | set-text KEY V |\n"
                 "       get-text KEY DEF | write-loop PREFIX N | verify PREFIX N |\n"
                 "       purchase-loop PREFIX N | verify-purchases PREFIX N | race-buy PREFIX B\n");
    return 2;
}

bool parse_int(std::string_view s, long long lo, long long hi, long long* out) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// One write(2) per line so that a kill never leaves a line that looks complete but is not.
void print_line(const std::string& s) {
    std::string line = s + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return usage();
    std::string dir = argv[1];
    std::string cmd = argv[2];
    std::string key = argv[3];
    std::string arg = argv[4];
    constexpr int32_t kStartGold = 1000000;

    // Every argument is checked before the store is touched: a wrong command changes nothing.
    const bool reads = cmd == "get-int" || cmd == "get-text" || cmd == "verify" || cmd == "verify-purchases";
    long long v = 0;
    if (cmd == "set-int" || cmd == "get-int") {
        if (!parse_int(arg, INT32_MIN, INT32_MAX, &v)) return usage();
    } else if (cmd == "write-loop" || cmd == "verify" || cmd == "race-buy") {
        if (!parse_int(arg, 0, INT32_MAX, &v)) return usage();
    } else if (cmd == "purchase-loop" || cmd == "verify-purchases") {
        if (!parse_int(arg, 0, kStartGold, &v)) return usage();
    } else if (cmd != "set-text" && cmd != "get-text") {
        return usage();
    }

    // Reads only look: they never create, move aside or convert the store.
    PreferenceStore::Options options;
    options.read_only = reads;
    if (const char* wait = std::getenv("PREFS_TOOL_BUSY_MS")) {
        long long ms = 0;
        if (!parse_int(wait, 0, 600000, &ms)) return usage();
        options.busy_timeout_ms = static_cast<int>(ms);
    }
    std::string file = (std::filesystem::path(dir) / PreferenceStore::kFileName).string();
    PreferenceStore store(file, options);
    if (!store.persistent() && !store.problem().empty()) return 1;  // the reason is already logged

    if (cmd == "set-int") return store.set_int(key, static_cast<int32_t>(v)) ? 0 : 1;
    if (cmd == "get-int") {
        print_line(std::to_string(store.get_int(key, static_cast<int32_t>(v))));
        return 0;
    }
    if (cmd == "set-text") return store.set_text(key, arg) ? 0 : 1;
    if (cmd == "get-text") {
        print_line(store.get_text(key, arg));
        return 0;
    }
    int32_t n = static_cast<int32_t>(v);
    if (cmd == "write-loop") {
        for (int32_t i = 0; i < n; ++i) {
            if (!store.set_int(key + std::to_string(i), i)) return 1;
            print_line(std::to_string(i));
        }
        return 0;
    }
    if (cmd == "verify") {
        int32_t bad = 0;
        for (int32_t i = 0; i < n; ++i) {
            int32_t got = store.get_int(key + std::to_string(i), -1);
            if (got != i) {
                if (bad < 10) std::fprintf(stderr, "verify: %s%d holds %d, expected %d\n", key.c_str(), i, got, i);
                ++bad;
            }
        }
        if (bad > 0) std::fprintf(stderr, "verify: %d of %d keys wrong\n", bad, n);
        return bad == 0 ? 0 : 1;
    }
    const std::string gold = key + "gold";
    if (cmd == "race-buy") {
        const std::string buyer = key + std::to_string(v) + "_";
        for (int32_t i = 0; i < kStartGold; ++i) {
            bool bought = false;
            bool ok = store.update([&]() -> std::vector<PreferenceStore::Write> {
                int32_t left = store.get_int(gold, 0);
                bought = left >= 1;
                if (!bought) return {};
                return {{buyer + std::to_string(i), i}, {gold, left - 1}};
            });
            if (!ok) return 1;
            if (!bought) return 0;
            print_line(std::to_string(i));
            // A moment between two taps, so that the buyers take turns at the store.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    auto item = [&](int32_t i) { return key + "item" + std::to_string(i); };
    if (cmd == "purchase-loop") {
        for (int32_t i = 0; i < n; ++i) {
            if (!store.set_together({{item(i), std::string("Unlocked")}, {gold, kStartGold - (i + 1)}})) return 1;
            print_line(std::to_string(i));
        }
        return 0;
    }
    int32_t kept = 0;
    while (store.get_text(item(kept), "") == "Unlocked") ++kept;
    int32_t left = store.get_int(gold, kStartGold);
    bool ok = kept >= n && left == kStartGold - kept && store.get_text(item(kept + 1), "") == "";
    if (!ok)
        std::fprintf(stderr, "verify-purchases: %d items kept (%d reported), gold left %d (expected %d)\n", kept, n,
                     left, kStartGold - kept);
    return ok ? 0 : 1;
}
