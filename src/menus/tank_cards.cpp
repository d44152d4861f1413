/*
 * Builds the garage's cards by copying the card template once per catalogue kind and adapting each
 * copy. A card first loses the parts of other availabilities, then has its labels filled, then
 * gets its unlock, which looks for its panel and button among the parts that were kept. The
 * figures are read from an unplaced copy of the kind's battle tank and of its shell, so they
 * follow the templates the battle uses. A template that cannot be loaded costs figures, not the
 * card.
 */
#include "menus/tank_cards.h"

#include <fmt/format.h>

#include <map>
#include <string>

#include "core/tank_catalogue.h"
#include "menus/TankUnlock.h"
#include "offline/PlayerHealth.h"
#include "offline/Projectile.h"
#include "offline/playershoot.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "tank/Joystick.h"

namespace {

using Values = std::map<std::string, std::string>;

// 2.5, 8.3, 6: one decimal where there is one.
std::string decimal(float v) {
    // The text is rounded first and trimmed after: 8.33 gives "8.3", while 6 gives "6.0" and then
    // "6". The length test keeps the start position of the comparison from going below zero.
    std::string s = fmt::format("{:.1f}", v);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// A load failure is logged and becomes null, so one bad template does not stop the other cards.
std::shared_ptr<const SceneObject> copy_of(const std::string& template_name) {
    try {
        return Template::find(template_name).unplaced_copy();
    } catch (const SceneLoadError& e) {
        log_error("{}", e.what());
        return nullptr;
    }
}

// What the kind's battle tank is set to; a figure its template does not give shows as "?".
void add_figures(const TankInfo& row, Values& v) {
    // Every figure starts as "?", so the early returns below still leave a value for each name a
    // label may ask for.
    for (const char* k : {"damage", "fire_rate", "magazine", "reload", "speed", "armour"}) v[k] = "?";
    auto tank = copy_of(row.battle_template);
    if (!tank) return;
    if (auto* drive = tank->get_component_in_children<Tank::Joystick>()) v["speed"] = decimal(drive->speed);
    if (auto* health = tank->get_component_in_children<PlayerHealth>()) v["armour"] = decimal(health->startHealth);
    auto* gun = tank->get_component_in_children<playershoot>();
    if (!gun) return;
    // The rate is the inverse of the time between shots: 0.4 gives 2.5. A time of zero would
    // divide by zero, so the "?" stays.
    if (gun->fulltime > 0) v["fire_rate"] = decimal(1 / gun->fulltime);
    v["magazine"] = decimal(gun->totalBullets);
    v["reload"] = decimal(gun->timeToReload);
    auto shell = gun->Bullet.unplaced_copy();
    if (auto* hit = shell ? shell->get_component_in_children<Projectile>() : nullptr) {
        // Every barrel fires a shell for one shot of the magazine.
        v["damage"] = decimal(hit->damage);
        // The barrels are shown beside the damage, not multiplied into it: 40 with two offsets
        // reads "40 × 2". One offset or none shows the damage alone.
        if (gun->barrelOffsets.size() > 1) v["damage"] += " \u00d7 " + std::to_string(gun->barrelOffsets.size());
    }
}

Values values_of(const TankInfo& row) {
    // The price shown comes from the same row field that add_unlock sets as the price charged, so
    // the two agree.
    Values v{{"title", row.title}, {"about", row.about}, {"price", std::to_string(row.price)}};
    add_figures(row, v);
    return v;
}

// Puts the values into every "{name}" of the card's labels.
void fill(SceneObject& card, const Values& values) {
    std::vector<TextLabel*> labels;
    card.get_components_in_children(labels);
    for (TextLabel* label : labels) {
        std::string out;
        const std::string& in = label->text;
        for (size_t at = 0; at < in.size();) {
            // With "Speed {speed}" and a speed of 6, the text before the brace is copied, the key
            // is "speed" and the label becomes "Speed 6". Text with no brace, or with one left
            // unclosed, is copied as it stands.
            size_t open = in.find('{', at), close = open == std::string::npos ? open : in.find('}', open);
            if (close == std::string::npos) {
                out += in.substr(at);
                break;
            }
            out += in.substr(at, open - at);
            std::string key = in.substr(open + 1, close - open - 1);
            auto it = values.find(key);
            // An unknown name is dropped from the label and logged. Values go to a separate
            // string, so braces inside a value are not expanded again.
            if (it != values.end()) out += it->second;
            else log_error("the garage's card \"{}\" shows no figure \"{}\"", card.name, key);
            at = close + 1;
        }
        label->text = out;
    }
}

// These names must match the part names in the card template; both the removal of parts and the
// search for the unlock's button go by them.
const char* availability_part(Availability a) {
    switch (a) {
    case Availability::Gold: return "Gold";
    case Availability::Pro: return "Pro";
    case Availability::Always: break;
    }
    return "Always";
}

// Takes away the parts that are not this availability's.
void keep_parts_of(SceneObject& o, Availability a) {
    // The loop walks a copy of the child list, so removing a part cannot disturb it.
    for (SceneObject* ch : std::vector<SceneObject*>(o.children())) {
        bool other = false;
        for (Availability b : {Availability::Always, Availability::Gold, Availability::Pro})
            other = other || (b != a && ch->name == availability_part(b));
        if (other || (a == Availability::Always && ch->name == "LockedPanel")) {
            // Destruction waits for the end of the frame, so the part is switched off first to
            // disappear at once. Its children go with it, and only kept parts are searched
            // further.
            ch->set_active(false);
            destroy(ch);
        } else {
            keep_parts_of(*ch, a);
        }
    }
}

// The unlock of a kind that has to be bought or needs a token.
void add_unlock(SceneObject& holder, SceneObject& card, TankKind kind, const TankCardUnlocks& notices) {
    const TankInfo& row = tank_info(kind);
    if (row.availability == Availability::Always) return;
    auto unlock = make_tank_unlock(kind);
    unlock->LockedPanel = card.find_child("LockedPanel") ? card.find_child("LockedPanel")->ref() : nullptr;
    Button* button = nullptr;
    if (SceneObject* part = card.find_child(availability_part(row.availability)))
        button = part->get_component_in_children<Button>();
    if (button) unlock->unlockButton = button->object().ref();
    unlock->goldToUnlock = row.price;
    unlock->GoldToDisplay = notices.gold;
    unlock->NotEnoughGold = notices.notEnoughGold;
    if (!row.prerequisite_key.empty()) unlock->Unlockprevioustankfirst = notices.unlockPreviousFirst;
    // The parts are set before the unlock is attached, so its start step finds the panel and
    // button it may have to hide.
    holder.attach(unlock);
    // The name must match the operation registered for the unlock. A pro tank's button gets no
    // purchase binding, as its unlock depends on tokens.
    if (button && row.availability == Availability::Gold)
        button->on_click.push_back(Binding::to(*unlock, "unlockTank"));
}

}  // namespace

std::vector<Ref<SceneObject>> make_tank_cards(SceneObject& parent, const Template& card,
                                              const TankCardUnlocks& unlocks) {
    SceneObject& holder = unlocks.holder ? *unlocks.holder : parent;
    std::vector<Ref<SceneObject>> cards;
    for (int i = 0; i < tank_count(); ++i) {
        TankKind kind = TankKind(i);
        SceneObject* c = card ? instantiate(card, {0, 0, 0}, identity_rotation(), &parent) : nullptr;
        if (c) {
            // The name is set before the labels are filled because the log message for an unknown
            // figure quotes it.
            c->name = "Stats" + std::to_string(i);
            keep_parts_of(*c, tank_info(kind).availability);
            fill(*c, values_of(tank_info(kind)));
            add_unlock(holder, *c, kind, unlocks);
            c->set_active(i == 0);  // the browser starts at index 0
        }
        // An empty reference takes the place of a card that could not be made, so that position i
        // in the result still belongs to kind i.
        cards.push_back(c ? c->ref() : Ref<SceneObject>());
    }
    return cards;
}
