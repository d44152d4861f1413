// The game's networked messages as data: class, name, kind, hash and arguments in
// wire order, one row derived from each declaration in messages.h. The classes send and
// receive with typed code derived from the same declarations; this table lets tools
// (tanknet) and tests write and read any of the frames without a running game. It depends
// on the standard library and the wire code only.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/wire.h"

namespace combat {

enum class ArgType { Int32, Float, Text };

struct ArgInfo {
    const char* name;
    ArgType type;
};

struct MessageInfo {
    const char* cls;   // "Player"
    const char* name;  // "RpcTakeDamage"
    uint16_t kind;     // net::kCommandMessage or net::kClientCallMessage
    int32_t hash;
    std::vector<ArgInfo> args;
    std::string full_name() const { return std::string(cls) + "." + name; }
};

struct ArgValue {
    ArgType type = ArgType::Int32;
    int32_t i = 0;
    float f = 0;
    std::string s;
};

// In the order of the message table: Player, PlayerSetup, GameManagerNet, PlayerSpawner_Net,
// playershootNet, playershoot_Net.
const std::vector<MessageInfo>& messages();
const MessageInfo* find_message(std::string_view class_dot_message);
const MessageInfo* find_message_by_hash(uint32_t hash);

// Writes the whole frame, length filled. False (with the writer's error) when an argument is
// of the wrong type or count, or a text is too long.
bool encode(const MessageInfo& m, uint32_t object, const std::vector<ArgValue>& args, NetWriter& out);

struct DecodedMessage {
    const MessageInfo* info = nullptr;
    uint32_t object = 0;
    std::vector<ArgValue> args;
};
// Reads one whole command or client call. False, with the reason, for anything else.
bool decode(std::span<const uint8_t> bytes, DecodedMessage& out, std::string& error);
// "Player.RpcTakeDamage id=3 _amount=10 _sourceID=\"Player 2\""
std::string describe(const DecodedMessage& m);

// Shortest decimal that reads back as the same float ("90", "12.5", "0.1").
std::string float_text(float f);
// A text in double quotes; quotes, backslashes and control bytes escaped.
std::string quoted(std::string_view s);

}  // namespace combat
