// The matchmaking client's transport in the browser: the same JSON requests as the desktop's,
// sent with the browser's fetch, one at a time in order, like the desktop's worker. Answers
// arrive between frames and wait for poll(). A page loaded over https talks https to the
// service (a browser refuses plain http from a secure page), at the same host and port.
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/engine/log.h"
#include "platform/matchmaking/matchmaking_client.h"
#include "platform/matchmaking/matchmaking_internal.h"

namespace {

EM_JS(int, page_is_secure, (), { return (typeof location !== 'undefined' && location.protocol === 'https:') ? 1 : 0; });

// A drop sent as the page goes away: fetch's keepalive lets it outlive the page.
EM_JS(void, post_keepalive, (const char* url, const char* body), {
    try {
        fetch(UTF8ToString(url), {
            method: 'POST', keepalive: true, headers: {'Content-Type': 'application/json'},
            body: UTF8ToString(body)
        }).catch(function() {});
    } catch (e) {
    }
});

std::string base_url(const ServiceAddress& a) {
    return std::string(page_is_secure() ? "https://" : "http://") + a.host + ":" + std::to_string(a.port);
}

}  // namespace

struct MatchmakingClient::Http {
    std::string base;
    unsigned long timeout_ms = 5000;
    bool busy = false;  // a request is out; the next waits for its answer
    // Cleared when the client goes: an answer that comes later finds no one to tell.
    std::shared_ptr<MatchmakingClient*> owner;
};

namespace {

struct InFlight {
    std::shared_ptr<MatchmakingClient*> owner;
    std::string body;  // fetch reads it when the request is made; kept until the answer all the same
};

}  // namespace

MatchmakingClient::MatchmakingClient(Options options) : options_(std::move(options)), http_(std::make_unique<Http>()) {
    http_->base = base_url(options_.service);
    // A request's whole life: connect and answer, which the desktop's times separately.
    http_->timeout_ms = (unsigned long)(std::clamp(options_.timeout_seconds, 0.1, 60.0) * 2000);
    http_->owner = std::make_shared<MatchmakingClient*>(this);
}

MatchmakingClient::~MatchmakingClient() {
    *http_->owner = nullptr;
    jobs_.clear();
}

void MatchmakingClient::send(const std::string& path, nlohmann::json body, std::function<void(const Answer&)> deliver) {
    jobs_.push_back({path, body.dump(), std::move(deliver)});
    ++pending_;
    worker();
}

// Sends the first waiting request unless one is out.
void MatchmakingClient::worker() {
    if (http_->busy || jobs_.empty()) return;
    http_->busy = true;
    Job& job = jobs_.front();
    auto* flight = new InFlight{http_->owner, job.body};
    static const char* const headers[] = {"Content-Type", "application/json", nullptr};
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "POST");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = http_->timeout_ms;
    attr.requestHeaders = headers;
    attr.requestData = flight->body.data();
    attr.requestDataSize = flight->body.size();
    attr.userData = flight;
    attr.onsuccess = attr.onerror = [](emscripten_fetch_t* f) {
        std::unique_ptr<InFlight> flight(static_cast<InFlight*>(f->userData));
        int status = f->status;
        std::string body(f->data ? f->data : "", f->data ? size_t(f->numBytes) : 0);
        emscripten_fetch_close(f);
        MatchmakingClient* self = *flight->owner;
        if (!self) return;
        Answer a;
        if (status == 0) {
            // No answer at all: refused, unreachable, timed out, or turned away by the
            // browser because the service does not allow this page's origin.
            a.error = "the matchmaking service at " + self->http_->base + " did not answer";
        } else {
            a = read_answer(status, body);
        }
        Job job = std::move(self->jobs_.front());
        self->jobs_.pop_front();
        self->done_.push_back([a = std::move(a), deliver = std::move(job.deliver)] { deliver(a); });
        self->http_->busy = false;
        self->worker();
    };
    emscripten_fetch(&attr, (http_->base + job.path).c_str());
}

bool MatchmakingClient::drop_now(const DropConnectionRequest& r, std::string&) {
    post_keepalive((http_->base + r.path).c_str(), matchmaking::write(r).dump().c_str());
    return true;  // handed to the browser, which sends it even as the page closes
}
