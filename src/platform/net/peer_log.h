// Log lines about what one peer did wrong, rate-limited per kind of fault: the first few lines
// of a kind go out at once; more of the same kind within that second are only counted, and
// the next line of that kind after the second carries the count. A peer that floods bad
// messages thus costs a line or so a second per kind, not one per message.
//
// The net layer's fault lines go through net::fault(); while a session handles a peer's
// messages it makes that peer's PeerLog the current one (PeerLog::Scope).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/log.h"

class PeerLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::seconds(1);
    static constexpr uint32_t kBurst = 3;    // lines of one kind that may go out within a second
    static constexpr size_t kMaxKinds = 64;  // kinds beyond this share one slot

    // True when a line of this kind may go out now; `suppressed` is then how many of the kind
    // were held back since the last one. False (and counted) otherwise.
    bool allow(const void* kind, Clock::time_point now, uint32_t& suppressed);

    // Makes `log` the current peer's log for the fault lines in its lifetime.
    class Scope {
    public:
        explicit Scope(PeerLog* log);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PeerLog* saved_;
    };
    static PeerLog* current();

private:
    struct Kind {
        const void* key = nullptr;
        Clock::time_point window{};  // when the current second began
        uint32_t sent = 0;           // lines of the kind in it
        uint32_t held = 0;
    };
    std::vector<Kind> kinds_;
};

namespace net {
// Text from the network as it may go into a log line: at most kMaxShownBytes of it (longer
// text is cut, and says by how much), with control and format characters (bidi controls,
// zero-width ones), backslashes and bytes that are not UTF-8 written as \xNN, byte by byte,
// so that no peer can end a line early, forge one, reorder one or repaint a terminal.
inline constexpr size_t kMaxShownBytes = 96;
std::string shown(std::string_view text);

// A fault line about the current peer, rate-limited by its PeerLog (unlimited when none).
// The format text itself names the kind of fault.
void fault_line(LogLevel level, const void* kind, std::string text, uint32_t suppressed);
// `kind` tells the faults apart; by default the format text itself.
template <class... A>
void fault_of(const void* kind, LogLevel level, fmt::format_string<A...> f, A&&... a) {
    uint32_t held = 0;
    if (PeerLog* log = PeerLog::current(); log && !log->allow(kind, PeerLog::Clock::now(), held)) return;
    fault_line(level, kind, fmt::format(f, std::forward<A>(a)...), held);
}
template <class... A>
void fault(LogLevel level, fmt::format_string<A...> f, A&&... a) {
    fault_of(fmt::string_view(f).data(), level, f, std::forward<A>(a)...);
}
}  // namespace net
