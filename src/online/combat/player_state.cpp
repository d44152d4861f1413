/*
 * Writes a player's state to bytes and reads it back, with both directions visiting the fields in
 * the same order. A full state carries no dirty-bit word, so writer and reader must be given the
 * same `full` flag.
 */
#include "online/combat/player_state.h"

namespace player_state {

bool write(NetWriter& w, const View& v, uint32_t dirty_bits, bool full) {
    if (full) {
        w.write_bool(v.isDead);
        w.write_float(v.currentHealth);
        w.write_text(v.username);
        return true;
    }
    bool wrote = false;
    // Dirty bits 6, for example, give the word 6 once, then the health, then the name.
    auto word_once = [&] {
        if (!wrote) w.write_packed(dirty_bits);
        wrote = true;
    };
    if (dirty_bits & kBitIsDead) {
        word_once();
        w.write_bool(v.isDead);
    }
    if (dirty_bits & kBitCurrentHealth) {
        word_once();
        w.write_float(v.currentHealth);
    }
    if (dirty_bits & kBitUsername) {
        word_once();
        w.write_text(v.username);
    }
    // read() starts every delta by taking a word, so one must go out even when no field follows.
    if (!wrote) w.write_packed(dirty_bits);
    return wrote;
}

bool read(NetReader& r, Values& out, bool full) {
    if (full) {
        out.isDead = r.read_bool();
        out.currentHealth = r.read_float();
        out.username = r.read_text();
    } else {
        uint32_t bits = r.read_packed();
        if (bits & kBitIsDead) out.isDead = r.read_bool();
        if (bits & kBitCurrentHealth) out.currentHealth = r.read_float();
        if (bits & kBitUsername) out.username = r.read_text();
    }
    return r.ok();
}

}  // namespace player_state
