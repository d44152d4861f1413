/*
 * Keeps the process-wide ad service in one slot, and fills an empty slot on request with a
 * provider that has no adverts.
 */
#include "platform/ads/ad_service.h"

namespace {
// Answers like a network with no fill: nothing is ever ready.
class NoFillAds : public AdService {
public:
    void add_listener(std::weak_ptr<AdListener> l) override { listeners_.push_back(std::move(l)); }
    void initialize(const std::string&, bool) override {}
    bool is_ready(const std::string&) const override { return false; }
    void show(const std::string& placement) override {
        for (auto& w : listeners_)
            if (auto l = w.lock()) l->on_ad_finished(placement, ShowResult::Failed);
    }

private:
    std::vector<std::weak_ptr<AdListener>> listeners_;
};

std::unique_ptr<AdService>& slot() {
    static std::unique_ptr<AdService> s;
    return s;
}
}  // namespace

AdService& ads() {
    auto& s = slot();
    if (!s) s = std::make_unique<NoFillAds>();
    return *s;
}

// The slot owns the service, so this destroys the one before it; a reference from ads() must not
// be kept across this call.
void set_ads(std::unique_ptr<AdService> service) { slot() = std::move(service); }
