#include "online/rooms/HostGame.h"

#include "core/prefs_keys.h"
#include "core/time_rules.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/matchmaking/online_play.h"
#include "platform/prefs/preference_store.h"

// The room size is unsigned in the room's description; scenes give it as a whole number.
template <>
struct SettingCodec<uint32_t> {
    static std::function<void(uint32_t&, const ResolveContext&)> parse(const Json& j, const ParseContext& ctx) {
        // The type is tested first, so the range tests read only whole numbers; -1 and 4294967296
        // both fail.
        if (!j.is_number_integer() || j.get<int64_t>() < 0 || j.get<int64_t>() > int64_t(UINT32_MAX))
            ctx.fail("expected a whole number from 0 to 4294967295");
        uint32_t v = j.get<uint32_t>();
        // The number is checked and captured at parse time, and the returned function only stores
        // it in the component's field.
        return [v](uint32_t& out, const ResolveContext&) { out = v; };
    }
};

REGISTER_COMPONENT(HostGame, type) {
    type.setting("roomSize", &HostGame::roomSize)
        .setting("roomName", &HostGame::roomName)
        .setting("usernameField", &HostGame::usernameField)
        .setting("usernameNotice", &HostGame::usernameNotice)
        .operation("SetRoomName", &HostGame::SetRoomName)
        .operation("CreateRoom", &HostGame::CreateRoom)
        .operation("SetUsername", &HostGame::SetUsername)
        .operation("SaveUsername", &HostGame::SaveUsername)
        .operation("ShowUsername", &HostGame::ShowUsername);
}

void HostGame::on_start() {
    // A match whose clock ran out left time stopped; the menu and the next match run at
    // normal speed.
    timescale::resume();
    networkManager = OnlinePlay::current();
    if (networkManager && !networkManager->matchmaker()) networkManager->start_matchmaker();
    ShowUsername();
}

void HostGame::SetRoomName(std::string _name) {
    roomName = std::move(_name);
    log_info("{}", roomName);
}

void HostGame::CreateRoom() {
    // A name of blanks alone would list a room no one can tell apart: refused like none.
    if (roomName.find_first_not_of(" \t") == std::string::npos) return;
    log_info("Creating Room:  {} with room for {}", roomName, roomSize);
    if (!networkManager) return;
    // The request's own defaults are the room's: listed, without a password, its addresses
    // left to the service, rating and domain 0. The host's online name is listed with it.
    networkManager->create_match(
        {.name = roomName, .size = roomSize, .hostName = prefs().get_text(keys::Username, kDefaultPlayerName)});
}

void HostGame::SetUsername(std::string _username) { username = std::move(_username); }

void HostGame::SaveUsername() {
    if (username.empty()) return;
    prefs().set_text(keys::Username, username);
    if (auto* notice = usernameNotice.get()) notice->text = "Saved: " + username;
}

// The stored name goes to the log and into the name field, so the player sees under which
// name others will see them.
void HostGame::ShowUsername() {
    std::string name = prefs().get_text(keys::Username, kDefaultPlayerName);
    log_info("{}", name);
    if (auto* field = usernameField.get(); field && field->text.empty()) field->text = name;
}
