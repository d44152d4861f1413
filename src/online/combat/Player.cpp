#include "online/combat/Player.h"

#include "online/combat/GameManagerNet.h"
#include "online/combat/message_catalogue.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/net/replication.h"
#include "platform/net/net_transform.h"
#include "platform/physics/physics.h"

REGISTER_COMPONENT(Player, type) {
    type.setting("MovingHealthBar", &Player::MovingHealthBar)
        .setting("disPosition", &Player::disPosition)
        .setting("maxhealth", &Player::maxhealth)
        .setting("disableOnDeath", &Player::disableOnDeath);
}

bool Player::class_setup() {
    return net::set_up_class<Player, Wire>(
        net::bind<Wire::CmdBroadCastNewPlayerSetup, &Player::run_CmdBroadCastNewPlayerSetup>,
        net::bind<Wire::RpcSetupPlayerOnAllClients, &Player::run_RpcSetupPlayerOnAllClients>,
        net::bind<Wire::RpcTakeDamage, &Player::run_RpcTakeDamage>,
        net::bind<Wire::RpcShowWaiting, &Player::run_RpcShowWaiting>);
}
const bool Player::set_up_ = Player::class_setup();

// ------------------------------------------------------------------ frame

void Player::on_start() {
    Camera* cam = Camera::main_camera();
    MainCamera = cam ? cam->ref<Camera>() : Ref<Camera>();
    MainCameraGO = cam ? cam->object().ref() : Ref<SceneObject>();
}

void Player::on_update() {
    tell_waiting();
    show_bar_while_alive();
    if (!is_local_player()) return;
    if (SceneObject* board = ScoreBoard.get()) board->set_active(_isDead);
    if (_isDead)
        if (SceneObject* cam = MainCameraGO.get()) cam->set_active(false);
    show_health(playerHealthBar.get());
}

void Player::show_bar_while_alive() {
    // World canvases are drawn over the scene: a dead tank's bar would show through the ground
    // it waits under. Its canvas is the bar's nearest one.
    Image* bar = MovingHealthBar.get();
    for (SceneObject* o = bar ? &bar->object() : nullptr; o && o != &object(); o = o->parent()) {
        if (!o->get_component<Canvas>()) continue;
        if (o->active_self() == _isDead) o->set_active(!_isDead);
        return;
    }
}

void Player::show_health(Image* bar) const {
    if (bar) bar->fill_amount = currentHealth / maxhealth;
}

// ------------------------------------------------------------------ set-up and defaults

void Player::RecordEnabledStates() {
    wasEnabled.assign(disableOnDeath.size(), false);
    for (size_t i = 0; i < disableOnDeath.size(); ++i)
        if (Component* c = disableOnDeath[i].get()) wasEnabled[i] = c->enabled();
    firstSetup = false;
}

void Player::SetDefault() {
    // A peer that came after this player's set-up has seen no broadcast: it records the
    // states as they are now, the first time it needs them.
    if (firstSetup) RecordEnabledStates();
    set_isDead(false);
    set_currentHealth(maxhealth);
    show_health(MovingHealthBar.get());
    for (size_t i = 0; i < disableOnDeath.size() && i < wasEnabled.size(); ++i)
        if (Component* c = disableOnDeath[i].get()) c->set_enabled(wasEnabled[i]);
    set_collider_enabled(true);
}

void Player::set_collider_enabled(bool on) {
    if (Collider* c = get_component<Collider>()) c->set_enabled(on);
}

// A client asks for its tank's set-up once, when the tank first starts; every later set-up
// (after a respawn) is the host's own. Taking a client's word again would let it put its
// health back to full whenever it liked. The host's own player is the host's word.
void Player::run_CmdBroadCastNewPlayerSetup() {
    if (ownerSetupTaken_ && !is_local_player()) return;
    ownerSetupTaken_ = true;
    RpcSetupPlayerOnAllClients();
}

void Player::run_RpcSetupPlayerOnAllClients() {
    if (firstSetup) RecordEnabledStates();  // only the first broadcast records; later ones restore
    SetDefault();
}

// ------------------------------------------------------------------ damage, death, respawn

void Player::run_RpcTakeDamage(int _amount, const std::string& _sourceID) {
    if (_isDead) return;
    set_currentHealth(currentHealth - float(_amount));  // no clamp: a negative amount heals
    show_health(MovingHealthBar.get());
    log_info("{} now has {} health", object().name, combat::float_text(currentHealth));
    if (currentHealth <= 0) Die(_sourceID);
}

void Player::Die(const std::string& _sourceID) {
    if (firstSetup) RecordEnabledStates();  // before they are switched off
    set_isDead(true);
    move_to(disPosition, rotation());
    if (Player* killer = GameManagerNet::GetPlayer(_sourceID)) {
        ++killer->kills;
        if (GameManagerNet* gm = GameManagerNet::instance.get())
            gm->onPlayerKilledCallback.invoke(username, killer->username);
    }
    ++deaths;
    for (auto& c : disableOnDeath)
        if (Component* comp = c.get()) comp->set_enabled(false);
    set_collider_enabled(false);
    log_info("{} is DEAD!", object().name);
    start_routine(Respawn());
}

void Player::move_to(Vec3 position, Quat rotation) {
    // The server alone says where a tank goes; the layer takes its owner's copy there.
    if (Replication* net = Replication::current(); net && net::server_active()) net->teleport(&object(), position, rotation);
}

Routine Player::Respawn() {
    GameManagerNet* gm = GameManagerNet::instance.get();
    co_await wait_seconds(gm ? gm->matchSettings.respawnTime : MatchSettings{}.respawnTime);
    SetDefault();
    if (Replication* net = Replication::current(); net && net::server_active()) {
        StartPose at = net->next_start_position();
        move_to(at.position, at.rotation);
    }
    co_await wait_seconds(0.1f);
    // The host broadcasts the set-up once for every peer. Each copy's routine asking again
    // (the owner's through its command) would restore the defaults a second time, undoing
    // damage taken in between, and a remote copy cannot send its owner's command at all.
    if (net::server_active()) RpcSetupPlayerOnAllClients();
    if (is_local_player())
        if (SceneObject* cam = MainCameraGO.get()) cam->set_active(true);
    log_info("{} Respawned.", object().name);
}

// ------------------------------------------------------------------ a lost link

void Player::tell_waiting() {
    if (!net::server_active()) return;
    NetIdentity* id = identity();
    // A player object that a connection owned and none owns now is one whose client's link
    // was lost: the layer keeps it for the client's return.
    if (id && id->owner() != Replication::kNoOwner) everOwned_ = true;
    bool waiting = everOwned_ && id && id->spawned() && id->owner() == Replication::kNoOwner;
    sinceToldWaiting_ += Engine::instance().unscaled_delta_time();
    if (waiting == toldWaiting_ && !(waiting && sinceToldWaiting_ >= kWaitingRepeatSeconds)) return;
    toldWaiting_ = waiting;
    sinceToldWaiting_ = 0;
    RpcShowWaiting(waiting ? 1 : 0);
}

void Player::run_RpcShowWaiting(int waiting) {
    bool now = waiting != 0;
    if (now == waitingForRejoin) return;  // a reminder
    waitingForRejoin = now;
    if (now) log_info("{} waits for its player to come back", object().name);
    else log_info("{} is driven again", object().name);
}

// ------------------------------------------------------------------ state

bool Player::write_state(NetWriter& w, bool full) {
    return player_state::write(w, {_isDead, currentHealth, username}, dirty_bits(), full);
}

void Player::read_state(NetReader& r, bool full) {
    player_state::Values v{_isDead, currentHealth, username};
    player_state::read(r, v, full);
    if (!r.finish()) return;  // a state that does not read exactly changes nothing
    // Stored straight: no dirty bit, nothing else runs.
    _isDead = v.isDead;
    currentHealth = v.currentHealth;
    username = std::move(v.username);
}
