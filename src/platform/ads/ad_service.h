// The ad service: rewarded and interstitial placements. The game registers listeners,
// initialises the service with its game identifier, asks whether a placement is ready and
// shows it. Results reach the listeners on the game thread, during the frame loop.
#pragma once
#include <memory>
#include <string>
#include <vector>

enum class ShowResult { Failed, Skipped, Finished };

class AdListener {
public:
    virtual ~AdListener() = default;
    virtual void on_ad_ready(const std::string& placement) = 0;
    virtual void on_ad_error(const std::string& message) = 0;
    virtual void on_ad_started(const std::string& placement) = 0;
    virtual void on_ad_finished(const std::string& placement, ShowResult result) = 0;
};

class AdService {
public:
    virtual ~AdService() = default;
    // Listeners are held weakly: one that has gone is skipped, never called.
    virtual void add_listener(std::weak_ptr<AdListener> listener) = 0;
    virtual void initialize(const std::string& game_id, bool test_mode) = 0;
    virtual bool is_ready(const std::string& placement) const = 0;
    virtual void show(const std::string& placement) = 0;
};

// The process-wide service. Until one is installed, a provider that never has an advert
// ready answers (every placement not ready; show reports Failed).
AdService& ads();
void set_ads(std::unique_ptr<AdService> service);

// Placement names the game uses.
inline constexpr const char* kPlacementRewarded = "AddProTokens";
inline constexpr const char* kPlacementInterstitial = "InterstitialAd";
