// The game's networked messages, each declared once: its class, name, fixed hash,
// side and arguments in wire order. The classes derive their senders, receivers and class
// set-up from these; the message table of the tools derives its rows from them. The hashes
// never change: peers of every version must agree on them.
//
// Needs only the wire code, so tanknet reads it without the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/net_message.h"

namespace combat::wire {

using net::Arg;
using net::ClientCall;
using net::Command;

struct Player {
    static constexpr const char* name = "Player";
    using CmdBroadCastNewPlayerSetup = Command<"CmdBroadCastNewPlayerSetup", 0xC5AFE51Cu>;
    using RpcSetupPlayerOnAllClients = ClientCall<"RpcSetupPlayerOnAllClients", 0x1A432A2Du>;
    using RpcTakeDamage =
        ClientCall<"RpcTakeDamage", 0x602AAD4Du, Arg<int32_t, "_amount">, Arg<std::string, "_sourceID">>;
    // The server's word that this player's link is lost and its tank waits for it (1) or is
    // driven again (0): on every change, and again now and then while it waits, for those
    // who arrive meanwhile.
    using RpcShowWaiting = ClientCall<"RpcShowWaiting", 0x2D6E5A17u, Arg<int32_t, "waiting">>;
    using Messages =
        net::MessageList<CmdBroadCastNewPlayerSetup, RpcSetupPlayerOnAllClients, RpcTakeDamage, RpcShowWaiting>;
};

struct PlayerSetup {
    static constexpr const char* name = "PlayerSetup";
    using CmdStartMatch = Command<"CmdStartMatch", 0x10DCD0DFu>;
    using CmdSetUsername =
        Command<"CmdSetUsername", 0xEBFCB47Cu, Arg<std::string, "playerID">, Arg<std::string, "username">>;
    using RpcStartMatch = ClientCall<"RpcStartMatch", 0x9188A135u>;
    using Messages = net::MessageList<CmdStartMatch, CmdSetUsername, RpcStartMatch>;
};

struct GameManagerNet {
    static constexpr const char* name = "GameManagerNet";
    // The clock is a state: each tick carries the newest time left.
    using RpcSendTime = net::Latest<ClientCall<"RpcSendTime", 0xEF45B20Du, Arg<float, "time">>>;
    // Whole seconds before a match starts by itself, shown in every lobby (-1: no countdown).
    using RpcLobbyCountdown = ClientCall<"RpcLobbyCountdown", 0x5B1C0D27u, Arg<int32_t, "seconds">>;
    using Messages = net::MessageList<RpcSendTime, RpcLobbyCountdown>;
};

struct PlayerSpawner_Net {
    static constexpr const char* name = "PlayerSpawner_Net";
    using CmdSpawnThePlayer = Command<"CmdSpawnThePlayer", 0x7316C57Cu>;
    using Messages = net::MessageList<CmdSpawnThePlayer>;
};

struct playershootNet {
    static constexpr const char* name = "playershootNet";
    using CmdSpawnBullet = Command<"CmdSpawnBullet", 0x407A6DBEu>;
    using CmdPlayerShot = Command<"CmdPlayerShot", 0xD6556FFAu, Arg<std::string, "_playerID">, Arg<int32_t, "_damage">,
                                  Arg<std::string, "sourceID">>;
    using Messages = net::MessageList<CmdSpawnBullet, CmdPlayerShot>;
};

struct playershoot_Net {
    static constexpr const char* name = "playershoot_Net";
    using CmdSpawnBullet = Command<"CmdSpawnBullet", 0x8B8F51E1u>;
    using CmdShooRay = Command<"CmdShooRay", 0x46CABC79u>;
    using Messages = net::MessageList<CmdSpawnBullet, CmdShooRay>;
};

// Every class with messages, in the order of the message table.
template <class F>
constexpr void each_class(F&& fn) {
    fn.template operator()<Player>();
    fn.template operator()<PlayerSetup>();
    fn.template operator()<GameManagerNet>();
    fn.template operator()<PlayerSpawner_Net>();
    fn.template operator()<playershootNet>();
    fn.template operator()<playershoot_Net>();
}

// How many messages the classes declare, for code that needs the count at compile time.
constexpr size_t message_count() {
    size_t n = 0;
    each_class([&]<class W>() { n += W::Messages::size; });
    return n;
}

}  // namespace combat::wire
