// The synchronized state of Player on the wire. Player writes and reads through these, and so
// does tanknet, so the bytes cannot drift apart.
//
//   full:  _isDead (boolean) | currentHealth (32-bit float) | username (text)
//   delta: the dirty-bit word (packed) before the first variable whose bit is set, then each
//          set variable in bit order 1, 2, 4; with none of them set, the word alone
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/wire.h"

namespace player_state {

inline constexpr uint32_t kBitIsDead = 1;
inline constexpr uint32_t kBitCurrentHealth = 2;
inline constexpr uint32_t kBitUsername = 4;

struct View {
    bool isDead = false;
    float currentHealth = 0;
    std::string_view username;
};

struct Values {
    bool isDead = false;
    float currentHealth = 0;
    std::string username;
};

// Returns whether a variable was written (always true for full state). A user name too long
// for the wire fails the writer.
bool write(NetWriter& w, const View& v, uint32_t dirty_bits, bool full);

// Reads a state into `out`, which should hold the current values: a delta changes only the
// variables whose bits are set. Returns whether everything read; bytes after the state are
// left to the caller, who should store the values only once the whole buffer has been read.
bool read(NetReader& r, Values& out, bool full);

}  // namespace player_state
