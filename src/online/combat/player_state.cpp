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
    if (!wrote) w.write_packed(dirty_bits);
    return wrote;
}

void read(NetReader& r, Values& out, bool full) {
    Values v = out;
    if (full) {
        v.isDead = r.read_bool();
        v.currentHealth = r.read_float();
        v.username = r.read_text();
    } else {
        uint32_t bits = r.read_packed();
        if (bits & kBitIsDead) v.isDead = r.read_bool();
        if (bits & kBitCurrentHealth) v.currentHealth = r.read_float();
        if (bits & kBitUsername) v.username = r.read_text();
    }
    if (r.ok()) out = std::move(v);
}

}  // namespace player_state
