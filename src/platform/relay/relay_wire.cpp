/*
 * Builds and parses the relay's datagrams as plain byte buffers. Control messages share one
 * layout, the magic, a kind byte and a body, written by control and taken apart by decode_control;
 * host frames and probes have their own fixed prefixes. Encoders that take variable-length input
 * return an empty buffer when it breaks the limits, and decoders return nothing. Decoded tickets
 * and ENet bytes are views, so the datagram must outlive them.
 */
#include "platform/relay/relay_wire.h"

#include <algorithm>

namespace relay {
namespace {

bool starts_with(Bytes d, const std::array<uint8_t, 4>& magic) {
    return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
}

bool printable_ascii(std::string_view s) {
    // A space (0x20) is refused as well. Bytes from 0x80 up fail whether char is signed (they turn
    // negative) or unsigned (they exceed 0x7e).
    return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::vector<uint8_t> control(ControlKind kind, std::initializer_list<uint8_t> rest) {
    std::vector<uint8_t> out(kControlMagic.begin(), kControlMagic.end());
    out.push_back(uint8_t(kind));
    out.insert(out.end(), rest);
    return out;
}

}  // namespace

bool is_control(Bytes datagram) { return starts_with(datagram, kControlMagic); }

std::vector<uint8_t> encode_hello(std::string_view ticket) {
    if (ticket.empty() || ticket.size() > kMaxTicketText || !printable_ascii(ticket)) return {};
    std::vector<uint8_t> out = control(ControlKind::Hello, {});
    out.insert(out.end(), ticket.begin(), ticket.end());
    return out;
}

std::vector<uint8_t> encode_welcome(WelcomeStatus status) { return control(ControlKind::Welcome, {uint8_t(status)}); }

std::vector<uint8_t> encode_closed(CloseReason reason) { return control(ControlKind::Closed, {uint8_t(reason)}); }

std::vector<uint8_t> encode_closed(CloseReason reason, uint16_t slot) {
    return control(ControlKind::Closed, {uint8_t(reason), uint8_t(slot >> 8), uint8_t(slot & 0xff)});
}

std::optional<Control> decode_control(Bytes d) {
    // At least five bytes, the magic and the kind, so d[4] exists and the subspan below is valid;
    // the body may still be empty.
    if (!is_control(d) || d.size() < kHelloHeader) return std::nullopt;
    Control c;
    const Bytes body = d.subspan(kHelloHeader);
    switch (ControlKind(d[4])) {
    case ControlKind::Hello: {
        c.kind = ControlKind::Hello;
        c.ticket = std::string_view(reinterpret_cast<const char*>(body.data()), body.size());
        if (c.ticket.empty() || c.ticket.size() > kMaxTicketText || !printable_ascii(c.ticket)) return std::nullopt;
        return c;
    }
    case ControlKind::Welcome:
        // The size is tested before body[0] is read, since the body can be empty here. Statuses 0
        // to 7 pass.
        if (body.size() != 1 || body[0] >= kWelcomeStatusCount) return std::nullopt;
        c.kind = ControlKind::Welcome;
        c.code = body[0];
        return c;
    case ControlKind::Closed:
        // One byte is a reason alone, three are a reason and a slot; two would be half a slot and
        // are refused. Reason 0 is not in use.
        if ((body.size() != 1 && body.size() != 3) || body[0] == 0 || body[0] >= kCloseReasonCount) return std::nullopt;
        c.kind = ControlKind::Closed;
        c.code = body[0];
        // Big-endian, matching encode_closed: slot 258 travels as 01 02 and comes back as 1 * 256
        // + 2.
        if (body.size() == 3) c.slot = uint16_t(body[1] << 8 | body[2]);
        return c;
    }
    return std::nullopt;
}

std::optional<HostFrame> decode_host_frame(Bytes d) {
    // A bare three-byte header is refused, so a decoded frame has between 1 and 1400 ENet bytes.
    // The size tests come first and guard the reads of d[0] to d[2].
    if (d.size() <= kHostFrameHeader || d.size() > kMaxDatagram || d[0] != kHostFrameTag) return std::nullopt;
    return HostFrame{uint16_t(d[1] << 8 | d[2]), d.subspan(kHostFrameHeader)};
}

// The caller must provide at least three writable bytes at out; no length is passed to check.
void write_host_frame_header(uint16_t node_id, uint8_t* out) {
    out[0] = kHostFrameTag;
    out[1] = uint8_t(node_id >> 8);
    out[2] = uint8_t(node_id & 0xff);
}

std::vector<uint8_t> encode_host_frame(uint16_t node_id, Bytes enet) {
    if (enet.empty() || enet.size() > kMaxEnetDatagram) return {};
    std::vector<uint8_t> out(kHostFrameHeader + enet.size());
    write_host_frame_header(node_id, out.data());
    std::copy(enet.begin(), enet.end(), out.begin() + kHostFrameHeader);
    return out;
}

// The exact size matters: 20 bytes in all, so a longer datagram that merely begins with the magic
// is not a probe.
bool is_probe(Bytes d) { return d.size() == kProbeBytes && starts_with(d, kProbeMagic); }

std::vector<uint8_t> encode_probe(const std::array<uint8_t, kProbeTokenBytes>& token) {
    std::vector<uint8_t> out(kProbeMagic.begin(), kProbeMagic.end());
    out.insert(out.end(), token.begin(), token.end());
    return out;
}

}  // namespace relay
