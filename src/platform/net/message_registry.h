// The process-wide table of networked classes and their message handlers, filled at class
// set-up (static initialisation), and the dispatch of one command or client call.
//
// A class registers each of its messages under (class, hash) as a command or client-call
// handler, then itself by name and channel for the consistency check between peers. Hashes
// are unique across all classes, so a hash alone picks the handler.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/net/protocol.h"
#include "platform/net/wire.h"

class NetComponent;
class NetIdentity;

// Receives the arguments of one message. `target` is the object's component of the
// handler's class, or null when the object has none (the body must not run then).
using MessageHandler = void (*)(NetComponent* target, NetReader& args);
// Finds the component of the handler's class on an object.
using ComponentFinder = NetComponent* (*)(NetIdentity& object);

struct HandlerEntry {
    uint16_t kind = 0;  // net::kCommandMessage or net::kClientCallMessage
    std::type_index cls = typeid(void);
    int32_t hash = 0;
    std::string name;  // "CmdSpawnBullet"
    MessageHandler handler = nullptr;
    ComponentFinder find = nullptr;
    net::Delivery delivery = net::Delivery::Reliable;
};

struct ClassEntry {
    std::type_index cls = typeid(void);
    std::string name;
    uint32_t channel = 0;
};

namespace net {

// False (and an error line) when the hash is already taken; the first registration stays.
bool register_handler(HandlerEntry entry);
// Consistency registration; a second one for the same class replaces the first.
void register_class(std::type_index cls, std::string name, uint32_t channel);

const HandlerEntry* find_handler(uint32_t hash);
const std::vector<HandlerEntry>& handlers();
const std::vector<ClassEntry>& classes();
const ClassEntry* find_class(std::type_index cls);
// The list both peers compare when a client connects: classes by name, messages by hash.
std::vector<ClassSignature> class_signatures();

// Resolves the object a call names. Returns null (after logging why) to drop the message.
using CallLookup = std::function<NetIdentity*(uint32_t object, const HandlerEntry& entry)>;

// Runs one whole command or client-call message (header included): reads the frame, finds
// the handler by hash and the object by identity, and passes the handler the arguments.
// A bad frame, an unknown hash, a hash of the other kind, an unknown object or arguments
// that do not read exactly drop the message with one log line. `from` names the sender in
// that line. Returns true when the handler ran and read its arguments cleanly.
bool dispatch_call(std::span<const uint8_t> message, const CallLookup& lookup, std::string_view from);

}  // namespace net
