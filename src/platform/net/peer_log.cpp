/*
 * Counts each kind of fault over one-second windows to decide which log lines go out, and makes
 * network text printable. The header's templates ask allow() of the log that current() returns,
 * then pass the text and the held count to fault_line. The current log is one global pointer that
 * Scope objects swap and put back, so they must end in reverse order of creation.
 */
#include "platform/net/peer_log.h"

#include <algorithm>

#include "platform/engine/display_name.h"

namespace {
PeerLog* g_current = nullptr;
}

bool PeerLog::allow(const void* kind, Clock::time_point now, uint32_t& suppressed) {
    Kind* k = nullptr;
    for (auto& e : kinds_)
        if (e.key == kind) k = &e;
    if (!k) {
        // Kinds past the 64th share the null key, so the list stops at 65 entries.
        if (kinds_.size() >= kMaxKinds) kind = nullptr;  // the overflow slot
        for (auto& e : kinds_)
            if (e.key == kind) k = &e;
        if (!k) {
            kinds_.push_back({kind, now, 1, 0});
            suppressed = 0;
            return true;
        }
    }
    // The held count outlives the window, so that the next line can report it: of five quick lines
    // two are held, and the first one after the second says 2.
    if (now - k->window >= kInterval) {
        k->window = now;
        k->sent = 0;
    }
    if (k->sent >= kBurst) {
        ++k->held;
        return false;
    }
    ++k->sent;
    suppressed = k->held;
    k->held = 0;
    return true;
}

PeerLog::Scope::Scope(PeerLog* log) : saved_(g_current) { g_current = log; }
PeerLog::Scope::~Scope() { g_current = saved_; }
PeerLog* PeerLog::current() { return g_current; }

namespace net {
std::string shown(std::string_view text) {
    std::string out;
    size_t i = 0;
    for (; i < text.size() && i < kMaxShownBytes;) {
        char32_t cp = 0;
        size_t n = display_name::sequence_length(text, i, cp);
        bool hidden = display_name::is_control(cp) || display_name::is_format(cp) || cp == '\\';
        if (n == 0 || i + n > kMaxShownBytes || hidden) {
            if (n != 0 && i + n > kMaxShownBytes) break;  // a character that does not fit whole
            for (size_t k = 0; k < std::max<size_t>(n, 1); ++k)
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i + k]));
            i += std::max<size_t>(n, 1);
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    if (i < text.size()) out += fmt::format("... ({} more bytes)", text.size() - i);
    return out;
}

void fault_line(LogLevel level, const void*, std::string text, uint32_t suppressed) {
    if (suppressed > 0) text += fmt::format(" (and {} more like it in the last second)", suppressed);
    log_line(level, text);
}
}  // namespace net
