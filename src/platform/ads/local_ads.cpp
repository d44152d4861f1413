/*
 * Plays adverts without an ad network: a placement counts down to ready, showing it puts up a card
 * with a countdown and a skip button, and the card closes as finished or skipped. LocalAds is a
 * thin front over a shared State, which the frame-loop system and the card's button reach through
 * weak pointers. Results are queued in State; each frame the system first advances time, then
 * hands the queue to the listeners. Nothing becomes ready until initialize has been called with a
 * valid identifier, and closing an advert starts loading its placement again.
 */
#include "platform/ads/local_ads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/ui/widgets.h"

namespace {

const char* result_text(ShowResult r) {
    switch (r) {
    case ShowResult::Failed: return "failed";
    case ShowResult::Skipped: return "skipped";
    case ShowResult::Finished: return "finished";
    }
    return "?";
}

// Exactly seven digits pass. The lambda takes unsigned char because isdigit is undefined for
// negative char values.
bool valid_game_id(const std::string& id) {
    return id.size() == 7 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// The skip button of the card calls this component, so that scripts and the pointer press
// it like any other button.
class AdvertCard : public Component {
public:
    // Weak, so a card still in the scene does not keep the provider's state alive; Skip then does
    // nothing.
    std::weak_ptr<LocalAds::State> state;
    void Skip();
};

// Held strongly by LocalAds; the system and the card lock it for the length of a call. Placement
// loading, the advert on screen and the event queue all live here, so that they outlast a scene
// change.
struct LocalAds::State {
    AdOutcome outcome;
    LocalAdsTiming timing;

    struct Placement {
        bool ready = false;
        float load_left = -1;  // counting down to ready; < 0 when not loading
    };
    std::map<std::string, Placement> placements{{kPlacementRewarded, {}}, {kPlacementInterstitial, {}}};
    std::vector<std::weak_ptr<AdListener>> listeners;
    bool initialized = false;
    // Counts every call to initialize, rejected and repeated ones included.
    int init_count = 0;

    // The advert on screen.
    std::string showing;  // placement; empty when none
    float elapsed = 0;
    Ref<SceneObject> card;
    Ref<TextLabel> countdown;
    Ref<Button> skip_button;

    // Callbacks wait here for the next frame, so they always arrive inside the frame loop.
    struct Event {
        enum Kind { Ready, Error, Started, Finished } kind;
        std::string text;
        ShowResult result = ShowResult::Failed;
    };
    std::vector<Event> events;

    float skip_after() const {
        return showing == kPlacementRewarded ? timing.rewarded_skip_after : timing.interstitial_skip_after;
    }
    // With nothing showing, skip_after gives the interstitial limit, so the empty check is needed:
    // elapsed is 0 after a close, and a limit of 0 would otherwise pass.
    bool can_skip() const { return !showing.empty() && elapsed >= skip_after(); }

    void deliver() {
        // The queue is taken out first: a listener that calls show from its callback adds to the
        // emptied queue, which is delivered on the next frame, and the loop's own vector is not
        // touched.
        auto now = std::move(events);
        events.clear();
        for (auto& e : now) {
            // A listener that went away is dropped; the others are called in the order added.
            std::erase_if(listeners, [](const std::weak_ptr<AdListener>& w) { return w.expired(); });
            // A copy, so a listener may add another from inside a callback without upsetting this
            // loop; the new one hears from the next event on.
            auto live = listeners;
            for (auto& w : live) {
                auto l = w.lock();
                if (!l) continue;
                switch (e.kind) {
                case Event::Ready: l->on_ad_ready(e.text); break;
                case Event::Error: l->on_ad_error(e.text); break;
                case Event::Started: l->on_ad_started(e.text); break;
                case Event::Finished: l->on_ad_finished(e.text, e.result); break;
                }
            }
        }
    }

    // Under Never the load does not start, so the placement stays unready and show reports Failed.
    // A delay of 0 still waits for the next tick, as tick is what sets ready.
    void start_loading(const std::string& placement) {
        if (outcome == AdOutcome::Never) return;
        auto& p = placements[placement];
        p.ready = false;
        p.load_left = timing.ready_delay;
    }

    void close(ShowResult r) {
        // Copied before showing is cleared, since the log, the event and the reload below still
        // need the name.
        std::string placement = showing;
        showing.clear();
        elapsed = 0;
        remove_card();
        log_info("Advert {} closed: {}", placement, result_text(r));
        events.push_back({Event::Finished, placement, r});
        start_loading(placement);
    }

    // Loads go on while an advert is up. With a ready_delay of 1 and frames of 0.4 s, load_left
    // goes 0.6, 0.2, -0.2, and the third tick makes the placement ready.
    void tick(float dt) {
        for (auto& [name, p] : placements) {
            if (p.load_left < 0) continue;
            p.load_left -= dt;
            if (p.load_left <= 0) {
                // Back to the "not loading" mark, so Ready is sent once for each load.
                p.load_left = -1;
                p.ready = true;
                events.push_back({Event::Ready, name});
            }
        }
        if (!showing.empty()) {
            elapsed += dt;
            // Tested before the length: if one long frame passes both limits, the Skip outcome
            // still closes as skipped.
            if (outcome == AdOutcome::Skip && can_skip()) close(ShowResult::Skipped);
            else if (elapsed >= timing.advert_length) close(ShowResult::Finished);
            else refresh_card();
        }
    }

    // ---- the card
    void make_card(const std::shared_ptr<State>& self) {
        // Without an engine the advert runs with no card; its state and events work the same.
        if (!Engine::exists()) return;
        Engine& e = Engine::instance();
        SceneObject& root = e.create_object("AdvertCard");
        auto& canvas = root.add_component<Canvas>();
        canvas.sort_order = 1000;  // above every scene canvas
        auto& card_comp = root.add_component<AdvertCard>();
        card_comp.state = self;

        SceneObject& shade = e.create_object("AdvertShade", &root);
        auto& sr = shade.add_component<UiRect>();
        sr.anchor_min = {0, 0};
        sr.anchor_max = {1, 1};
        sr.size = {0, 0};
        shade.add_component<Panel>().color = {0.02f, 0.02f, 0.05f, 0.97f};

        SceneObject& body = e.create_object("AdvertBody", &shade);
        auto& br = body.add_component<UiRect>();
        br.size = {720, 400};
        body.add_component<Image>().color = {0.95f, 0.75f, 0.2f, 1};

        // Adds one line of text to the parent; the box is 1.6 times the font size high, so a 48
        // font gets 76.8.
        auto label = [&](const char* name, SceneObject& parent, Vec2 offset, float font, const std::string& text,
                         Color color) -> TextLabel& {
            SceneObject& o = e.create_object(name, &parent);
            auto& r = o.add_component<UiRect>();
            r.offset = offset;
            r.size = {680, font * 1.6f};
            auto& t = o.add_component<TextLabel>();
            t.text = text;
            t.font_size = font;
            t.color = color;
            return t;
        };
        label("AdvertTitle", body, {0, 120}, 48, "Advertisement", {0.1f, 0.1f, 0.1f, 1});
        label("AdvertPlacement", body, {0, 50}, 26,
              showing == kPlacementRewarded ? "Watch to the end for 2 pro tokens" : "A word from our sponsors",
              {0.15f, 0.15f, 0.15f, 1});
        countdown = label("AdvertCountdown", body, {0, -20}, 30, "", {0.1f, 0.1f, 0.1f, 1}).ref<TextLabel>();

        SceneObject& skip = e.create_object("AdvertSkip", &body);
        auto& skr = skip.add_component<UiRect>();
        skr.offset = {0, -130};
        skr.size = {220, 64};
        auto& button = skip.add_component<Button>();
        button.color = {0.15f, 0.2f, 0.3f, 1};
        // Bound by name: the text must match the operation registered for AdvertCard below.
        button.on_click.push_back(Binding::to(card_comp, "Skip"));
        skip_button = button.ref<Button>();
        SceneObject& skip_text = e.create_object("AdvertSkipText", &skip);
        auto& str = skip_text.add_component<UiRect>();
        str.anchor_min = {0, 0};
        str.anchor_max = {1, 1};
        str.size = {0, 0};
        skip_text.add_component<TextLabel>().text = "Skip";

        card = root.ref();
        // Fills in the countdown and the skip caption at once; a card rebuilt after a scene change
        // picks up at the elapsed time already reached.
        refresh_card();
    }

    void refresh_card() {
        // Rounded up, so 0 appears only once the time is used up: a length of 15 with 3.2 s
        // elapsed leaves 11.8 and shows 12.
        int left = int(std::ceil(std::max(0.f, timing.advert_length - elapsed)));
        if (auto* t = countdown.get()) t->text = "Ends in " + std::to_string(left);
        if (auto* b = skip_button.get()) {
            b->interactable = can_skip();
            if (auto* label = b->object().get_component_in_children<TextLabel>()) {
                int wait = int(std::ceil(std::max(0.f, skip_after() - elapsed)));
                label->text = can_skip() ? "Skip" : "Skip in " + std::to_string(wait);
            }
        }
    }

    // Can be called with no card up. The references are reset even when there is no engine to
    // destroy the object.
    void remove_card() {
        if (auto* c = card.get(); c && Engine::exists()) Engine::instance().destroy(c);
        card.reset();
        countdown.reset();
        skip_button.reset();
    }
};

// Defined after State, whose full definition it needs. It checks can_skip itself, since a script
// can call it while the button is not interactable.
void AdvertCard::Skip() {
    if (auto s = state.lock(); s && s->can_skip()) s->close(ShowResult::Skipped);
}

REGISTER_COMPONENT(AdvertCard, type) { type.operation("Skip", &AdvertCard::Skip); }

namespace {

// Ticks the provider in the frame loop and keeps its card on screen across scene changes.
class LocalAdsSystem : public EngineSystem {
public:
    explicit LocalAdsSystem(std::weak_ptr<LocalAds::State> s) : s_(std::move(s)) {}
    const char* name() const override { return "ads"; }
    void begin_frame() override {
        auto s = s_.lock();
        if (!s) return;
        // Unscaled time, so the advert's clock does not follow the game's time scale.
        s->tick(Engine::instance().unscaled_delta_time());
        // After tick, so an event raised there reaches the listeners in the same frame.
        s->deliver();
    }
    void on_scene_unloading() override {
        if (auto s = s_.lock()) {
            // Only the references are dropped, as the objects go with the scene. showing and
            // elapsed stay, which lets on_scene_loaded put the card up again.
            s->card.reset();
            s->countdown.reset();
            s->skip_button.reset();
        }
    }
    void on_scene_loaded(const Json&) override {
        // The scene change took the card with the old scene's objects.
        if (auto s = s_.lock(); s && !s->showing.empty()) s->make_card(s);
    }

private:
    std::weak_ptr<LocalAds::State> s_;
};

}  // namespace

// Any other text, the empty one included, gives Interactive; the match is case-sensitive.
AdOutcome ad_outcome_from_text(const std::string& t) {
    if (t == "finish") return AdOutcome::Finish;
    if (t == "skip") return AdOutcome::Skip;
    if (t == "fail") return AdOutcome::Fail;
    if (t == "never") return AdOutcome::Never;
    return AdOutcome::Interactive;
}

const char* ad_outcome_text(AdOutcome o) {
    switch (o) {
    case AdOutcome::Interactive: return "interactive";
    case AdOutcome::Finish: return "finish";
    case AdOutcome::Skip: return "skip";
    case AdOutcome::Fail: return "fail";
    case AdOutcome::Never: return "never";
    }
    return "?";
}

LocalAds::LocalAds(AdOutcome outcome, LocalAdsTiming timing) : s_(std::make_shared<State>()) {
    s_->outcome = outcome;
    s_->timing = timing;
}

LocalAds::~LocalAds() { s_->remove_card(); }

void LocalAds::add_listener(std::weak_ptr<AdListener> listener) { s_->listeners.push_back(std::move(listener)); }

void LocalAds::initialize(const std::string& game_id, bool test_mode) {
    ++s_->init_count;
    log_info("Ad service initialised: game {}, test mode {}", game_id, test_mode ? "on" : "off");
    if (!valid_game_id(game_id)) {
        // The error is queued and nothing loads; initialized stays false, so a later call with a
        // valid identifier still works.
        s_->events.push_back({State::Event::Error, "Invalid game identifier \"" + game_id + "\""});
        return;
    }
    if (s_->initialized) return;  // later calls change nothing, as with a real network
    s_->initialized = true;
    for (auto& [name, p] : s_->placements) s_->start_loading(name);
}

// False for an unknown name, and for every placement while an advert is up, so two never overlap.
bool LocalAds::is_ready(const std::string& placement) const {
    auto it = s_->placements.find(placement);
    return it != s_->placements.end() && it->second.ready && s_->showing.empty();
}

void LocalAds::show(const std::string& placement) {
    if (!is_ready(placement)) {
        log_info("Advert {} is not ready", placement);
        // A refused show still ends in a Finished event, so a caller waiting for a result gets
        // one; an advert already on screen carries on.
        s_->events.push_back({State::Event::Finished, placement, ShowResult::Failed});
        return;
    }
    auto& p = s_->placements[placement];
    p.ready = false;
    if (s_->outcome == AdOutcome::Fail) {
        log_info("Advert {} failed to play", placement);
        // No Started event comes before this one, and the placement loads again for the next try.
        s_->events.push_back({State::Event::Finished, placement, ShowResult::Failed});
        s_->start_loading(placement);
        return;
    }
    s_->showing = placement;
    s_->elapsed = 0;
    log_info("Advert {} showing", placement);
    s_->events.push_back({State::Event::Started, placement});
    s_->make_card(s_);
}

bool LocalAds::showing() const { return !s_->showing.empty(); }
// Refers to the live state: the string empties when the advert closes, so copy it to keep the
// name.
const std::string& LocalAds::showing_placement() const { return s_->showing; }
bool LocalAds::can_skip() const { return s_->can_skip(); }
float LocalAds::seconds_left() const { return showing() ? std::max(0.f, s_->timing.advert_length - s_->elapsed) : 0.f; }
int LocalAds::initialize_count() const { return s_->init_count; }
int LocalAds::listener_count() const {
    // Expired listeners stay in the list until the next event is delivered, so they are left out
    // here.
    return int(std::count_if(s_->listeners.begin(), s_->listeners.end(), [](auto& w) { return !w.expired(); }));
}
void LocalAds::skip() {
    if (s_->can_skip()) s_->close(ShowResult::Skipped);
}

LocalAds& install_ads(Engine& engine, AdOutcome outcome, LocalAdsTiming timing) {
    auto ads_ptr = std::make_unique<LocalAds>(outcome, timing);
    // Taken before the pointer is moved; the object itself stays where it is, so the reference
    // holds for as long as the service does.
    LocalAds& ref = *ads_ptr;
    engine.add_system<LocalAdsSystem>(ref.state());
    set_ads(std::move(ads_ptr));
    log_info("Local ad provider installed (outcome: {})", ad_outcome_text(outcome));
    return ref;
}
