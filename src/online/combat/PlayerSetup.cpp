#include "online/combat/PlayerSetup.h"

#include "core/prefs_keys.h"
#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/combat/user_name.h"
#include "online/match/match_state.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/net/peer_log.h"
#include "platform/prefs/preference_store.h"

REGISTER_COMPONENT(PlayerSetup, type) { type.setting("componentsToDisable", &PlayerSetup::componentsToDisable); }

bool PlayerSetup::class_setup() {
    return net::set_up_class<PlayerSetup, Wire>(net::bind<Wire::CmdStartMatch, &PlayerSetup::run_CmdStartMatch>,
                                                net::bind<Wire::CmdSetUsername, &PlayerSetup::run_CmdSetUsername>,
                                                net::bind<Wire::RpcStartMatch, &PlayerSetup::run_RpcStartMatch>);
}
// Initialising this constant is what runs class_setup, so each message is bound to its body as the
// program loads.
const bool PlayerSetup::set_up_ = PlayerSetup::class_setup();

// ------------------------------------------------------------------ life of a player object

void PlayerSetup::on_client_start() {
    NetComponent::on_client_start();
    GameManagerNet::RegisterPlayer(std::to_string(net_id()), get_component<Player>());
}

void PlayerSetup::on_start() {
    if (net::server_active()) {
        serverCheck = true;
        log_info("servercheck = true");
    }
    if (is_local_player()) {
        if (Player* p = get_component<Player>()) p->CmdBroadCastNewPlayerSetup();
        object().set_layer("LocalPlayer");
        CmdSetUsername(object().name, prefs().get_text(keys::Username, kDefaultPlayerName));
    } else {
        for (auto& c : componentsToDisable)
            if (Component* comp = c.get()) comp->set_enabled(false);
        object().set_layer("RemotePlayer");
    }
    if (net::server_active())
        if (SceneObject* button = startButton.get()) button->set_active(true);
}

void PlayerSetup::on_update() {
    if (!LobbyFlags::startMatch) return;
    CmdStartMatch();
    LobbyFlags::startMatch = false;  // cleared whether or not the command could go
}

void PlayerSetup::on_disable() { GameManagerNet::UnRegisterPlayer(object().name); }

// ------------------------------------------------------------------ bodies

void PlayerSetup::run_CmdStartMatch() {
    if (net::from_peer()) return;  // a start that arrives from a client is ignored
    RpcStartMatch();
}

void PlayerSetup::run_CmdSetUsername(const std::string& playerID, const std::string& username) {
    if (playerID != object().name) return;  // a client may only name itself
    Player* player = GameManagerNet::GetPlayer(playerID);
    if (!player) return;
    // The name is shown to every peer, inside rich text too: the server cleans it first.
    std::string name = user_name::clean(username);
    if (name.empty()) name = kDefaultPlayerName;
    // No two players of the match show the same name: the later one gets a number.
    name = user_name::unique(name, [&](const std::string& n) {
        for (auto& [id, ref] : GameManagerNet::players)
            if (Player* other = ref.get(); other && other != player && user_name::same(other->username, n))
                return true;
        return false;
    });
    // A client renaming itself over and over costs a few lines a second, not one a rename.
    net::fault(LogLevel::Info, "{} has joined!", net::shown(name));
    player->set_username(name);
}

void PlayerSetup::run_RpcStartMatch() { LobbyFlags::HideLobby(); }
