// The local ad provider: behaves like an ad network in test mode, with no network.
//
// After initialize() each known placement becomes ready a moment later. Showing a ready
// placement covers the screen with an advert card (a top canvas of ordinary widgets) with a
// countdown and a skip button; the rewarded placement can be skipped only after a few
// seconds. The result goes to every listener on the game thread, at the start of a frame.
// A shown placement is not ready again until it has reloaded, a moment after it closed.
//
// The advert runs on unscaled time: a game paused at time scale 0 does not stop it.
#pragma once
#include <memory>
#include <string>

#include "platform/ads/ad_service.h"
#include "platform/engine/engine.h"

// How every advert ends. Interactive: the player watches, skips with the button, or lets it
// run out; the others fix the outcome for headless runs and tests.
enum class AdOutcome {
    Interactive,
    Finish,  // plays to the end
    Skip,    // skipped as soon as the skip button may be pressed
    Fail,    // placements get ready, but showing one fails at once
    Never,   // no placement ever gets ready
};

// "finish", "skip", "fail", "never"; anything else (or "") is Interactive.
AdOutcome ad_outcome_from_text(const std::string& text);
const char* ad_outcome_text(AdOutcome o);

struct LocalAdsTiming {
    float ready_delay = 0.5f;          // initialise (or close) to ready, seconds
    float advert_length = 5.0f;        // the countdown on the card
    float rewarded_skip_after = 3.0f;  // the rewarded advert's skip button waits this long
    float interstitial_skip_after = 0.0f;
};

class LocalAds;

// Installs the local provider as the process's ad service and adds its system to the
// engine (so it ticks in the frame loop). Returns the provider; it lives as long as the
// ad service slot holds it.
LocalAds& install_ads(Engine& engine, AdOutcome outcome, LocalAdsTiming timing = {});

// The provider. Tests may drive it directly through these.
class LocalAds : public AdService {
public:
    LocalAds(AdOutcome outcome, LocalAdsTiming timing);
    ~LocalAds() override;

    void add_listener(std::weak_ptr<AdListener> listener) override;
    void initialize(const std::string& game_id, bool test_mode) override;
    bool is_ready(const std::string& placement) const override;
    void show(const std::string& placement) override;

    // Queries for tests and the card.
    bool showing() const;
    const std::string& showing_placement() const;
    bool can_skip() const;
    float seconds_left() const;
    int initialize_count() const;
    int listener_count() const;  // live listeners
    // The skip button; ignored while skipping is not allowed yet.
    void skip();

    // Called by the provider's engine system.
    struct State;
    std::shared_ptr<State> state() const { return s_; }

private:
    std::shared_ptr<State> s_;
};
