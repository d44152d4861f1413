#include "core/progress_rules.h"

#include "core/prefs_keys.h"
#include "platform/prefs/preference_store.h"

int32_t saturating_add(int32_t a, int32_t b) {
    // The 64-bit sum cannot overflow, so the limits are tested on the true value: 2147483647 + 2
    // gives 2147483647.
    int64_t sum = int64_t(a) + int64_t(b);
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return int32_t(sum);
}

int32_t add_to_stored_int(const std::string& key, int32_t delta) {
    int32_t v = 0;
    // The read and the write in one transaction: another process on the profile cannot
    // come between them and have its own addition lost.
    prefs().update([&]() -> std::vector<PreferenceStore::Write> {
        v = saturating_add(prefs().get_int(key, 0), delta);
        return {{key, v}};
    });
    return v;
}

BattleTankChoice choose_battle_tank(const std::string& saved_tank_name) {
    BattleTankChoice c;
    TankKind k = kind_from_text(saved_tank_name);
    if (!is_pro(k)) {
        c.kind = k;
        return c;
    }
    // The token is read and spent in one transaction, so that two battles started at once on
    // one profile cannot both spend the same token.
    bool charged = false;
    prefs().update([&]() -> std::vector<PreferenceStore::Write> {
        int32_t tokens = prefs().get_int(keys::ProTokens, 0);
        charged = tokens >= 1;
        if (!charged) return {};
        return {{keys::ProTokens, tokens - 1}};
    });
    if (charged) {
        c.kind = k;
    } else {
        prefs().set_text(keys::TankName, kind_text(TankKind::BaseTank));
        c.kind = TankKind::BaseTank;
        c.show_insufficient_tokens_notice = true;
    }
    return c;
}

int display_tank_index(const std::string& saved_tank_name) {
    TankKind k = kind_from_text(saved_tank_name);
    if (is_pro(k) && prefs().get_int(keys::ProTokens, 0) < 1) {
        prefs().set_text(keys::TankName, kind_text(TankKind::BaseTank));
        return 0;
    }
    return garage_index(k);
}
