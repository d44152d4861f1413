/*
 * Turns a JSON body into one of the typed requests, or into a text that names what is wrong with
 * it. A read_request overload wraps the body in a temporary Fields and chains one reader per
 * field, so the order of the chain decides which fault the client hears about. Text goes through
 * check_text, and an address through split_address as well. Fields read before a fault have
 * already been written to the request, so it may be used only when the returned text is empty.
 */
#include "requests.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace mm {
namespace {

constexpr size_t kMaxSecretBytes = 128;   // passwords and tokens
constexpr size_t kMaxAddressBytes = 262;  // a DNS name of 255, brackets, colon and port
// With at most 100 rooms a page, page times page_size stays within 100,000,000, which fits even 32
// bits.
constexpr int64_t kMaxPage = 1'000'000;

using Json = nlohmann::json;

// Reads fields in the order given; the first fault is kept and later reads do nothing.
class Fields {
public:
    // Only a reference to the body is kept, so the body must outlive this object. The error set
    // here for a non-object also keeps find from searching an array or a plain value.
    explicit Fields(const Json& body) : body_(body) {
        if (!body_.is_object()) error_ = "the body must be a JSON object";
    }

    Fields& text(const char* key, std::string& out, size_t min_bytes, size_t max_bytes) {
        const Json* v = find(key);
        if (!v) return *this;
        if (!v->is_string()) return fail(key, "must be text");
        const std::string& s = v->get_ref<const std::string&>();
        if (s.size() < min_bytes || s.size() > max_bytes)
            return fail(key,
                        "must be " + std::to_string(min_bytes) + " to " + std::to_string(max_bytes) + " UTF-8 bytes");
        // The length is checked first, so the scan runs over max_bytes at most.
        if (std::string why = check_text(s); !why.empty()) return fail(key, why);
        out = s;
        return *this;
    }

    // "" or "HOST:PORT".
    Fields& address(const char* key, std::string& out) {
        std::string s;
        text(key, s, 0, kMaxAddressBytes);
        // After a fault, s is still empty and would pass below as "no address", overwriting out.
        if (!error_.empty()) return *this;
        std::string host;
        uint16_t port = 0;
        if (!s.empty() && !split_address(s, host, port)) return fail(key, "must be \"HOST:PORT\" or empty");
        // The text is stored as it came, brackets included; host and port serve only to prove that
        // it splits.
        out = s;
        return *this;
    }

    // The range must fit T, and hi must not be negative, because it is cast to unsigned below.
    template <class T>
    Fields& integer(const char* key, T& out, int64_t lo, int64_t hi) {
        const Json* v = find(key);
        if (!v) return *this;
        const std::string range = "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
        // A number with a fraction part is refused even when it is whole, such as 5.0.
        if (!v->is_number_integer()) return fail(key, range);
        // The parser holds non-negative integers as unsigned, and those above the int64_t range
        // would turn negative if read as signed. So 2^63 is compared as uint64_t and found too
        // big, while -1 takes the signed branch. An unsigned value can be too small only when lo
        // is above 0.
        const bool outside = v->is_number_unsigned()
                                 ? v->get<uint64_t>() > uint64_t(hi) || (lo > 0 && v->get<uint64_t>() < uint64_t(lo))
                                 : v->get<int64_t>() < lo || v->get<int64_t>() > hi;
        if (outside) return fail(key, range);
        out = T(v->get<int64_t>());
        return *this;
    }

    Fields& int32(const char* key, int32_t& out) {
        return integer(key, out, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    }
    Fields& network_id(uint64_t& out) { return integer("network_id", out, 1, int64_t(kNetworkIdBound - 1)); }
    Fields& node_id(uint16_t& out) { return integer("node_id", out, 0, 65535); }

    Fields& boolean(const char* key, bool& out) {
        const Json* v = find(key);
        if (!v) return *this;
        if (!v->is_boolean()) return fail(key, "must be true or false");
        out = v->get<bool>();
        return *this;
    }

    const std::string& error() const { return error_; }

private:
    // Null means stop, either for an earlier fault or for a missing key. A key whose value is JSON
    // null is found, and then fails the caller's type check. Keys that no reader asks for are
    // ignored.
    const Json* find(const char* key) {
        if (!error_.empty()) return nullptr;
        auto it = body_.find(key);
        if (it == body_.end()) {
            error_ = std::string("missing field \"") + key + "\"";
            return nullptr;
        }
        return &*it;
    }
    Fields& fail(const char* key, const std::string& why) {
        error_ = std::string("\"") + key + "\" " + why;
        return *this;
    }

    const Json& body_;
    std::string error_;
};

// Length of the UTF-8 sequence starting at s[i] and its code point, or 0 if it is not one.
size_t decode_utf8(const std::string& s, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return uint8_t(s[i + k]); };
    const uint8_t c = b(0);
    size_t n;
    // Smallest code point that needs n bytes. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else return 0;
    // Keeps a sequence cut off by the end of the text from being read past it.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, too big, surrogate
    return n;
}

}  // namespace

std::string check_text(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t n = decode_utf8(s, i, cp);
        if (n == 0) return "is not valid UTF-8";
        // Tested on code points because U+0080 to U+009F take two bytes, whose second byte is also
        // common in ordinary letters. Refusing tab here is what lets a room's listing line use it
        // as a separator.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "holds a control character";
        i += n;
    }
    return "";
}

// Splits at the last colon, so "[::1]:80" gives host "::1" and port 80, while "::1:80" is refused.
// Host and port are written only on success.
bool split_address(const std::string& text, std::string& host, uint16_t& port) {
    const size_t colon = text.rfind(':');
    // A colon at 0 means an empty host, and h.front() below needs at least one character.
    if (colon == std::string::npos || colon == 0) return false;
    std::string h = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    if (h.front() == '[') {
        if (h.size() < 3 || h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false;  // a bare IPv6 host is ambiguous
    }
    for (char c : h)
        if (!(std::isalnum(uint8_t(c)) || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    // The whole of p must be digits: "80x" stops early, "+80" does not parse, and 99999999999
    // overflows into ec.
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || value < 1 || value > 65535) return false;
    host = h;
    port = uint16_t(value);
    return true;
}

// error() refers into the temporary Fields; returning std::string copies the text before that
// temporary is destroyed.
std::string read_request(const Json& body, CreateRequest& r) {
    return Fields(body)
        .text("name", r.name, 1, kMaxNameBytes)
        .integer("size", r.size, kMinRoomSize, kMaxRoomSize)
        .boolean("advertise", r.advertise)
        .text("password", r.password, 0, kMaxSecretBytes)
        .address("public_address", r.public_address)
        .address("private_address", r.private_address)
        .int32("rating", r.rating)
        .int32("domain", r.domain)
        .integer("port", r.port, 1, 65535)
        .error();
}

std::string read_request(const Json& body, ListRequest& r) {
    return Fields(body)
        .integer("page", r.query.page, 0, kMaxPage)
        .integer("page_size", r.query.page_size, 1, kMaxPageSize)
        .text("name_filter", r.query.name_filter, 0, kMaxNameBytes)
        .boolean("exclude_private", r.query.exclude_private)
        .int32("rating", r.rating)
        .int32("domain", r.query.domain)
        .error();
}

std::string read_request(const Json& body, JoinRequest& r) {
    return Fields(body)
        .network_id(r.network_id)
        .text("password", r.password, 0, kMaxSecretBytes)
        .address("public_address", r.public_address)
        .address("private_address", r.private_address)
        .int32("rating", r.rating)
        .int32("domain", r.domain)
        .error();
}

std::string read_request(const Json& body, DropRequest& r) {
    return Fields(body)
        .network_id(r.network_id)
        .node_id(r.node_id)
        .text("access_token", r.access_token, 0, kMaxSecretBytes)
        .int32("domain", r.domain)
        .error();
}

// The size is held only to the limit for all rooms here; heartbeat_room compares it with the
// room's own maximum.
std::string read_request(const Json& body, HeartbeatRequest& r) {
    return Fields(body)
        .network_id(r.network_id)
        .node_id(r.node_id)
        .text("access_token", r.access_token, 0, kMaxSecretBytes)
        .integer("current_size", r.current_size, 1, kMaxRoomSize)
        .error();
}

}  // namespace mm
