/*
 * Decides which connections may stay and what becomes of a player object when its link goes. A new
 * connection passes admit, which may push out others that are not yet welcomed; its hello is then
 * checked and answered with a refusal or with a welcome and a fresh token. When a welcomed link is
 * lost, drop_connection parks the player object in kept_ under that token, and resume hands it to
 * the connection that presents it. Objects nobody claims are destroyed by expire_kept, or earlier
 * by make_room_for when a new player needs the place.
 */
#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/engine/log.h"
#include "platform/net/net_component.h"
#include "platform/net/peer_log.h"
#include "platform/net/relay_leg.h"
#include "platform/net/server_session.h"

// Who gets in and keeps a place: the hello, the message allowance, silent connections, the
// share of one address, and the player objects that wait for their clients to rejoin.

namespace {
// A rejoin token: 128 random bits, so that no client can guess another's.
net::RejoinToken new_token() {
    static std::random_device device;
    net::RejoinToken t;
    // Each draw fills four bytes, low byte first, so the token's size has to be a multiple of 4 or
    // the inner loop would write past its end.
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t v = device();
        for (size_t k = 0; k < 4; ++k) t[i + k] = uint8_t(v >> (8 * k));
    }
    return t;
}
// Compares without stopping at the first difference, so the time taken says nothing.
bool same_token(const net::RejoinToken& a, const net::RejoinToken& b) {
    uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

// admit counts the newcomer among the silent connections, so the floor of 1 leaves room for it
// even when the setting is 0.
int ServerSession::handshakes() const { return std::clamp(m_.handshake_allowance, 1, 16); }

int ServerSession::places_taken() const { return welcomed_clients() + kept_.waiting(); }

void ServerSession::handle(Connection& c, const net::HelloMsg& m) {
    // A second hello from a welcomed client is ignored; it would otherwise replace the client's
    // token and report it as joined twice.
    if (!c.admission.welcomed) accept_hello(c, m);
}

void ServerSession::handle(Connection& c, const net::ResumeMsg& m) { resume(c, m.token); }

int ServerSession::messages_per_second() const { return std::clamp(m_.max_messages_per_second, 20, 10000); }

bool ServerSession::take_allowance(Connection& c) {
    // The one rate sets both refill and burst: at 240 a second, up to 480 messages can go at once
    // after a pause.
    return c.admission.allowance.take(PeerLog::Clock::now(), messages_per_second());
}

void ServerSession::drop_silent_connections() {
    auto now = PeerLog::Clock::now();
    auto limit = std::chrono::duration<double>(std::clamp(m_.hello_timeout, 0.2f, 30.0f));
    // The numbers are gathered first because evict erases from connections_, which this loop is
    // walking. Refused connections are passed over, as they are already closing.
    std::vector<uint32_t> silent;
    for (auto& [n, c] : connections_)
        if (c->peer && !c->admission.welcomed && !c->admission.closing && now - c->admission.connected_at > limit)
            silent.push_back(n);
    for (uint32_t n : silent) evict(n, fmt::format("no hello within {} s", limit.count()).c_str());
    // Connects that never finished ENet's handshake: ENet would keep them for its own timeout.
    if (!host_) return;
    int reset = 0;
    for (size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer* p = &host_->peers[i];
        bool handshaking = p->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                           p->state == ENET_PEER_STATE_CONNECTION_PENDING ||
                           p->state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
        auto it = half_open_.find(p);
        // A slot that connected or fell free loses its entry, so a later handshake in it starts
        // its own clock.
        if (!handshaking) {
            if (it != half_open_.end()) half_open_.erase(it);
            continue;
        }
        // ENet reuses its peer slots, so the pointer alone does not identify an attempt. A
        // different connectID means a new attempt in the same slot, and its time starts now.
        if (it == half_open_.end() || it->second.connect_id != p->connectID) {
            half_open_[p] = {p->connectID, now};
            continue;
        }
        if (now - it->second.since <= limit) continue;
        // A reset frees the slot without telling the other side and raises no event. No
        // drop_connection follows, as the handshake never got as far as a connected peer.
        enet_peer_reset(p);
        half_open_.erase(it);
        ++reset;
    }
    if (reset > 0)
        log_info("Let go of {} connections that did not finish connecting within {} s", reset, limit.count());
}

void ServerSession::evict(uint32_t id, const char* why) {
    Connection* c = connection(id);
    if (!c || !c->peer) return;
    enet_peer_disconnect_now(c->peer, 0);  // frees its place at once; ENet reports nothing more
    // This erases the Connection, so pointers and references to it are dangling once evict
    // returns.
    drop_connection(id, why);
}

// Returns false when the newcomer itself is refused. It must already be in connections_ with its
// peer and address set, since both limits below count it.
bool ServerSession::admit(Connection& added) {
    // Not yet welcomed: still saying hello, or refused and closing. Either may give way.
    auto silent = [](const Connection& c) { return c.peer && !c.admission.welcomed; };
    // One address's share. Players through the relay reach the host from virtual addresses
    // of their own; the relay holds each ticket to its own limits.
    ENetAddress from{};
    from.host = added.admission.address;
    if (!net::RelayLeg::is_virtual(from)) {
        int same = 0;
        const Connection* oldest = nullptr;
        for (auto& [n, c] : connections_) {
            if (!c->peer || c->admission.address != added.admission.address) continue;
            ++same;
            if (c.get() != &added && silent(*c) &&
                (!oldest || c->admission.connected_at < oldest->admission.connected_at))
                oldest = c.get();
        }
        // ENet holds the address in network byte order, so it is converted before its first octet
        // is read.
        const bool loopback = (ntohl(from.host) >> 24) == 127;
        const int most = std::clamp(m_.max_connections_per_address, 1, 64) +
                         (loopback ? std::clamp(m_.loopback_allowance, 0, 64) : 0);
        // The newcomer is included in the count: with a limit of 8, the ninth connection makes 9,
        // and one eviction brings it back to 8.
        if (same > most) {
            // The address's other connections are all welcomed players, who do not give way to a
            // newcomer, so the newcomer is turned away.
            if (!oldest) {
                net::fault(LogLevel::Warning, "Refused client {}: more than {} connections from its address", added.id,
                           m_.max_connections_per_address);
                NetWriter w;
                net::write(w, net::RefuseMsg{"too many connections from one address"});
                queue(added, w);
                added.admission.closing = true;
                return false;
            }
            evict(oldest->id, "a newer connection from its address took its place");
        }
    }
    // The handshake allowance: the oldest silent connection of the address with the most
    // gives way, so that one address flooding connections only pushes out its own.
    for (int guard = 0; guard < 64; ++guard) {
        // Counted afresh each round, because the eviction at the end of the last one changed
        // connections_.
        std::map<uint32_t, int> per_address;
        int waiting = 0;
        for (auto& [n, c] : connections_)
            if (silent(*c)) {
                ++waiting;
                ++per_address[c->admission.address];
            }
        if (waiting <= handshakes()) return true;
        const Connection* oldest = nullptr;
        for (auto& [n, c] : connections_) {
            if (!silent(*c) || c.get() == &added) continue;
            // With an allowance of 2, two silent connections from one address and a newcomer from
            // another make 3 waiting: the older of the two goes, even if a third address had an
            // older one. Age decides between addresses with equal counts.
            if (!oldest || per_address[c->admission.address] > per_address[oldest->admission.address] ||
                (per_address[c->admission.address] == per_address[oldest->admission.address] &&
                 c->admission.connected_at < oldest->admission.connected_at))
                oldest = c.get();
        }
        if (!oldest) return true;
        evict(oldest->id, "a newer connection needed its place");
    }
    return true;
}

void ServerSession::make_room_for(const Connection& c) {
    // A resumed client took its own object out of kept_, so it fills the place that object was
    // holding.
    if (c.admission.resumed) return;
    // The newcomer counts as welcomed by now, hence > and not >=: with max_clients 4, 4 welcomed
    // and 1 waiting make 5, and one object goes. Each round removes an entry, even one whose
    // object is already gone, so the loop ends.
    while (places_taken() > std::max(m_.max_clients, 0) && !kept_.empty()) {
        if (NetIdentity* id = kept_.take_oldest(); id && id->spawned()) {
            log_info("Player object {} stopped waiting for its client: client {} needs its place", id->id_, c.id);
            destroy(&id->object());
        }
    }
}

int ServerSession::welcomed_clients() const {
    int n = 0;
    // The host's own client has no peer and is not counted, so max_clients limits remote players
    // alone.
    for (auto& [id, c] : connections_) n += c->peer && c->admission.welcomed;
    return n;
}

void ServerSession::accept_hello(Connection& c, const net::HelloMsg& m) {
    std::string reason;
    // Waiting player objects are left out of this test, so they never cause a refusal;
    // make_room_for clears them instead. The client is not welcomed yet, so with a limit of 16 the
    // sixteenth sees 15 and gets in.
    if (welcomed_clients() >= std::max(m_.max_clients, 0)) reason = "the room is full";
    else if (m.version != net::kProtocolVersion)
        reason = "protocol version " + std::to_string(m.version) + ", the server speaks " +
                 std::to_string(net::kProtocolVersion);
    else if (std::string diff = net::describe_class_difference(net::class_signatures(), m.classes, "server", "client");
             !diff.empty())
        reason = "networked classes differ: " + diff;
    NetWriter w;
    if (!reason.empty()) {
        log_error("Refused client {}: {}", c.id, reason);
        net::write(w, net::RefuseMsg{reason});
        queue(c, w);
        // The connection is marked rather than dropped here, so that the queued reason can still
        // be sent.
        c.admission.closing = true;
        return;
    }
    c.admission.welcomed = true;
    c.admission.token = new_token();
    net::write(w, net::WelcomeMsg{c.id});
    net::write(w, net::SessionMsg{c.admission.token, bounds(), templates_});
    net::write(w, net::SceneMsg{Engine::instance().active_scene_index()});
    queue(c, w);
    log_info("Client {} joined", c.id);
    if (m_.on_client_joined) m_.on_client_joined(c.id);
}

void ServerSession::keep_for_rejoin(Connection& c, NetIdentity& player) {
    // No one drives it while it waits; the game's components on it keep their values.
    player.owner_ = Replication::kNoOwner;
    auto window = std::chrono::duration<double>(std::clamp(m_.rejoin_window, 0.0f, 600.0f));
    // The token must be read before drop_connection erases the connection. The window is a double
    // in seconds, so it is cast to the clock's own duration to give the time point keep takes.
    kept_.keep(c.admission.token, player,
               PeerLog::Clock::now() + std::chrono::duration_cast<PeerLog::Clock::duration>(window));
    log_info("Player object {} of client {} waits {} s for it to rejoin", player.id_, c.id, window.count());
}

void ServerSession::resume(Connection& c, const net::RejoinToken& token) {
    // A resume has to come before the client is ready or has a player object; later it could end
    // up with two.
    if (c.replica.has_player || c.replica.ready) {
        net::fault(LogLevel::Warning, "Dropped a resume from client {}: it already has a place in the match", c.id);
        return;
    }
    // Back before its old link was found silent (a phone that came back faster than the
    // peer timeout): the token is that player's alone, so the old link gives way and its
    // player object waits for this one, as if that link had been lost.
    uint32_t old = 0;
    // Zero can stand for "none found" because it is the number of the host's own client, which has
    // no peer.
    for (auto& [n, other] : connections_)
        if (other.get() != &c && other->peer && other->admission.welcomed && same_token(other->admission.token, token))
            old = n;
    // This must come before the take below: dropping the old link is what puts its player object
    // into kept_, provided rejoin_window is above 0.
    if (old != 0) evict(old, "it came back on a new link");
    NetIdentity* id = kept_.take(token);
    if (!id) {
        net::fault(LogLevel::Warning, "Dropped a resume from client {}: no player object waits for that token", c.id);
        return;
    }
    // The presented token is used up. If this link is lost too, the object waits under the token c
    // got with its own welcome.
    id->owner_ = int(c.id);
    c.replica.has_player = true;
    c.admission.resumed = true;
    log_info("Client {} rejoined as object {}", c.id, id->id_);
}

void ServerSession::expire_kept() {
    for (NetIdentity* id : kept_.expire(PeerLog::Clock::now())) {
        if (!id->spawned()) continue;
        log_info("Player object {} stopped waiting for its client", id->id_);
        destroy(&id->object());
    }
}

void ServerSession::drop_connection(uint32_t conn, const std::string& why, bool leaving) {
    if (conn == Replication::kLocalConnection) return;
    auto it = connections_.find(conn);
    if (it == connections_.end()) return;
    bool was_welcomed = it->second->admission.welcomed;
    // Destroyed after the loop, so that objects_ is not changed while it is being walked.
    std::vector<SceneObject*> owned;
    for (auto& [n, ref] : m_.objects_) {
        NetIdentity* id = ref.get();
        if (!id || id->owner_ != int(conn)) continue;
        // Just the player object of a welcomed client that did not leave on purpose waits;
        // whatever else the client owned goes now.
        if (id->player_ && was_welcomed && !leaving && m_.rejoin_window > 0) keep_for_rejoin(*it->second, *id);
        else owned.push_back(&id->object());
    }
    for (auto* o : owned) destroy(o);
    connections_.erase(conn);
    log_info("Client {} left: {}", conn, why);
    // Called after the erase, so a handler that asks for the connections no longer finds this one.
    if (was_welcomed && m_.on_client_left) m_.on_client_left(conn);
}

// ------------------------------------------------------------------ the parts admission keeps

namespace net {

bool MessageAllowance::take(PeerLog::Clock::time_point now, double rate) {
    // At 240 a second, an empty allowance holds 120 after half a second, and 480, the cap, after
    // two seconds or more.
    left_ = std::min(2 * rate, left_ + rate * std::chrono::duration<double>(now - refilled_at_).count());
    refilled_at_ = now;
    // A refused message costs nothing, and the fraction already refilled stays for the next try.
    if (left_ < 1) return false;
    left_ -= 1;
    return true;
}

void RejoinStore::keep(const RejoinToken& token, NetIdentity& player, PeerLog::Clock::time_point until) {
    // Appended at the end, so the front entry has waited longest; take_oldest relies on this
    // order.
    kept_.push_back({token, player.ref<NetIdentity>(), until});
}

NetIdentity* RejoinStore::take(const RejoinToken& token) {
    for (size_t i = 0; i < kept_.size(); ++i) {
        NetIdentity* id = kept_[i].player.get();
        if (!id || !same_token(kept_[i].token, token)) continue;
        kept_.erase(kept_.begin() + long(i));
        return id;
    }
    return nullptr;
}

std::vector<NetIdentity*> RejoinStore::expire(PeerLog::Clock::time_point now) {
    std::vector<NetIdentity*> over;
    for (size_t i = 0; i < kept_.size();) {
        NetIdentity* id = kept_[i].player.get();
        // An entry whose object is gone is removed whatever its deadline, and is not returned.
        // After an erase i stays put, because the next entry has moved into its slot.
        if (id && now < kept_[i].until) {
            ++i;
            continue;
        }
        kept_.erase(kept_.begin() + long(i));
        if (id) over.push_back(id);
    }
    return over;
}

NetIdentity* RejoinStore::take_oldest() {
    if (kept_.empty()) return nullptr;
    // This can be null although the store was not empty, when the object is already gone. Callers
    // should loop on empty(), not on the result.
    NetIdentity* id = kept_.front().player.get();
    kept_.erase(kept_.begin());
    return id;
}

int RejoinStore::waiting() const {
    int n = 0;
    // Entries whose object is gone do not count as places, so this can be 0 while empty() is still
    // false.
    for (auto& k : kept_) n += k.player.get() != nullptr;
    return n;
}

}  // namespace net
