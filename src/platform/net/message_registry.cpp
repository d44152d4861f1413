/*
 * Keeps handlers and classes in two lists and routes each incoming call through them. Registration
 * appends to the lists, and class_signatures turns them into a sorted description that peers can
 * compare. dispatch_call reads the header, hash and object number, picks the entry by hash, lets
 * the caller's lookup resolve the object, and hands the remaining bytes to the handler. The lists
 * have no lock, so registration must not overlap with a lookup on another thread.
 */
#include "platform/net/message_registry.h"

#include <algorithm>

#include "platform/engine/log.h"
#include "platform/net/peer_log.h"

namespace net {
namespace {
struct Tables {
    std::vector<HandlerEntry> handlers;
    std::vector<ClassEntry> classes;
};
// Filled from static initialisers in other files, so it must exist before them.
Tables& tables() {
    static Tables t;
    return t;
}
}  // namespace

bool register_handler(HandlerEntry entry) {
    auto& t = tables();
    // The signed hash is compared as unsigned, the form it has on the wire: an entry with hash -1
    // matches 4294967295. Class and kind play no part in the check, since dispatch has only the
    // hash to pick an entry by.
    if (const HandlerEntry* old = find_handler(static_cast<uint32_t>(entry.hash))) {
        log_error("Networked message {} cannot use the hash {:08X}: {} already has it", entry.name,
                  static_cast<uint32_t>(entry.hash), old->name);
        return false;
    }
    t.handlers.push_back(std::move(entry));
    return true;
}

void register_class(std::type_index cls, std::string name, uint32_t channel) {
    auto& t = tables();
    for (auto& c : t.classes)
        if (c.cls == cls) {
            c.name = std::move(name);
            c.channel = channel;
            return;
        }
    t.classes.push_back({cls, std::move(name), channel});
}

// The result points into the vector, so a later register_handler may move the entries and leave it
// dangling; don't keep it across registrations.
const HandlerEntry* find_handler(uint32_t hash) {
    for (auto& h : tables().handlers)
        if (static_cast<uint32_t>(h.hash) == hash) return &h;
    return nullptr;
}

const std::vector<HandlerEntry>& handlers() { return tables().handlers; }
const std::vector<ClassEntry>& classes() { return tables().classes; }

const ClassEntry* find_class(std::type_index cls) {
    for (auto& c : tables().classes)
        if (c.cls == cls) return &c;
    return nullptr;
}

std::vector<ClassSignature> class_signatures() {
    std::vector<ClassSignature> out;
    for (auto& c : tables().classes) out.push_back({c.name, c.channel, {}});
    bool orphans = false;
    ClassSignature unnamed;  // handlers of a class that made no consistency registration
    for (auto& h : tables().handlers) {
        MessageSignature s{static_cast<uint32_t>(h.hash), uint8_t(h.kind)};
        const ClassEntry* c = find_class(h.cls);
        if (!c) {
            unnamed.messages.push_back(s);
            orphans = true;
            continue;
        }
        for (auto& sig : out)
            if (sig.name == c->name) sig.messages.push_back(s);
    }
    if (orphans) out.push_back(std::move(unnamed));
    // Registration order follows static initialisation, which can differ between builds, so
    // messages and classes are both sorted. Hashes sort as unsigned: -1 comes after 5, as
    // 4294967295.
    for (auto& sig : out)
        std::sort(sig.messages.begin(), sig.messages.end(),
                  [](const MessageSignature& a, const MessageSignature& b) { return a.hash < b.hash; });
    std::sort(out.begin(), out.end(), [](const ClassSignature& a, const ClassSignature& b) { return a.name < b.name; });
    return out;
}

bool dispatch_call(std::span<const uint8_t> message, const CallLookup& lookup, std::string_view from) {
    NetReader r(message);
    MessageHeader h;
    if (!read_header(r, h)) {
        net::fault(LogLevel::Error, "Dropped a message from {}: {}", from, r.error());
        return false;
    }
    if (h.type != kCommandMessage && h.type != kClientCallMessage) {
        net::fault(LogLevel::Error, "Dropped a message from {}: type {} is neither a command nor a client call", from,
                   h.type);
        return false;
    }
    const char* kind = message_type_name(h.type);
    uint32_t hash = r.read_packed();
    uint32_t object = r.read_identity();
    if (r.failed()) {
        net::fault(LogLevel::Error, "Dropped a {} from {}: {}", kind, from, r.error());
        return false;
    }
    const HandlerEntry* entry = find_handler(hash);
    if (!entry) {
        net::fault(LogLevel::Error, "Dropped a {} from {}: no message has the hash {:08X}", kind, from, hash);
        return false;
    }
    if (entry->kind != h.type) {
        net::fault(LogLevel::Error, "Dropped a {} from {}: the hash {:08X} belongs to {}, which is not a {}", kind,
                   from, hash, entry->name, kind);
        return false;
    }
    NetIdentity* obj = lookup(object, *entry);
    if (!obj) return false;
    // With no matching component the target is null and the handler is still called;
    // Binding::receive then reads the arguments but skips the body.
    NetComponent* target = entry->find ? entry->find(*obj) : nullptr;
    // This second reader starts where the first stopped, right after the object number, so the
    // handler meets only the arguments.
    NetReader args(message, r.position());
    entry->handler(target, args);
    if (args.failed()) {
        net::fault_of(entry, LogLevel::Error, "Dropped {} for object {} from {}: {}", entry->name, object, from,
                      args.error());
        return false;
    }
    return true;
}

}  // namespace net
