/*
 * Turns field values into bytes and back. The writer appends to one growing buffer; the reader
 * moves a cursor over bytes it does not own, which must outlive it. Reads check the length through
 * need() before they touch the data. The first failure is kept as text and makes later reads
 * return zero or empty, so a caller can read a whole message and test once with finish(). The hex
 * helpers at the end are independent of both classes.
 */
#include "platform/net/wire.h"

#include <bit>
#include <cstring>

void NetWriter::write_u16(uint16_t v) {
    buf_.push_back(uint8_t(v & 0xFF));
    buf_.push_back(uint8_t(v >> 8));
}

// The first byte alone tells the reader how many follow. 1000 falls in the second range: 1000 -
// 240 = 760, written as 241 + 2 = 243 and then 248. Limits and offsets must stay in step with
// read_packed.
void NetWriter::write_packed(uint32_t v) {
    if (v <= 240) {
        buf_.push_back(uint8_t(v));
    } else if (v <= 2287) {
        buf_.push_back(uint8_t(241 + (v - 240) / 256));
        buf_.push_back(uint8_t((v - 240) % 256));
    } else if (v <= 67823) {
        buf_.push_back(249);
        buf_.push_back(uint8_t((v - 2288) / 256));
        buf_.push_back(uint8_t((v - 2288) % 256));
    } else if (v <= 16777215) {
        buf_.push_back(250);
        buf_.push_back(uint8_t(v & 0xFF));
        buf_.push_back(uint8_t((v >> 8) & 0xFF));
        buf_.push_back(uint8_t((v >> 16) & 0xFF));
    } else {
        buf_.push_back(251);
        buf_.push_back(uint8_t(v & 0xFF));
        buf_.push_back(uint8_t((v >> 8) & 0xFF));
        buf_.push_back(uint8_t((v >> 16) & 0xFF));
        buf_.push_back(uint8_t(v >> 24));
    }
}

// Copies the bit pattern, so nothing is rounded: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
void NetWriter::write_float(float v) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) buf_.push_back(uint8_t(bits >> (8 * i)));
}

bool NetWriter::write_text(std::string_view s) {
    // Checked before the count is written, so a refused text leaves the buffer unchanged and an
    // accepted size fits 16 bits.
    if (s.size() > net::kMaxTextBytes) {
        fail("text of " + std::to_string(s.size()) + " bytes is too long to send (at most " +
             std::to_string(net::kMaxTextBytes) + ")");
        return false;
    }
    write_u16(uint16_t(s.size()));
    buf_.insert(buf_.end(), s.begin(), s.end());
    return true;
}

bool NetWriter::write_text(const char* s) {
    // Building a string_view from a null pointer is undefined, so null must be caught first.
    if (!s) {
        write_u16(0);
        return true;
    }
    return write_text(std::string_view(s));
}

void NetWriter::patch_u16(size_t at, uint16_t v) {
    // Both bytes must already exist; otherwise nothing changes and no error is recorded.
    if (at + 2 > buf_.size()) return;
    buf_[at] = uint8_t(v & 0xFF);
    buf_[at + 1] = uint8_t(v >> 8);
}

// ---------------------------------------------------------------- reader

void NetReader::fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
}

// Gate for the reads: refuses once an earlier read has failed, and never moves the cursor.
// Comparing with remaining() instead of adding n to pos_ means a huge n cannot wrap around.
bool NetReader::need(size_t n, const char* what) {
    if (failed()) return false;
    if (remaining() < n) {
        fail(std::string(what) + " cut short at byte " + std::to_string(pos_) + " (needs " + std::to_string(n) + ", " +
             std::to_string(remaining()) + " left)");
        return false;
    }
    return true;
}

uint8_t NetReader::read_byte() {
    if (!need(1, "byte")) return 0;
    return data_[pos_++];
}

uint16_t NetReader::read_u16() {
    if (!need(2, "16-bit integer")) return 0;
    uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t NetReader::read_packed() {
    if (!need(1, "packed integer")) return 0;
    const size_t start = pos_;
    uint32_t a0 = data_[pos_];
    if (a0 < 241) {
        pos_ += 1;
        return a0;
    }
    if (a0 <= 248) {
        // The cursor still stands on the first byte, so the size asked for includes it, and a
        // cut-short number is reported at its start. 243, 248 gives 240 + 512 + 248 = 1000.
        if (!need(2, "packed integer")) return 0;
        uint32_t a1 = data_[start + 1];
        pos_ += 2;
        return 240 + 256 * (a0 - 241) + a1;
    }
    if (a0 == 249) {
        if (!need(3, "packed integer")) return 0;
        uint32_t a1 = data_[start + 1], a2 = data_[start + 2];
        pos_ += 3;
        return 2288 + 256 * a1 + a2;
    }
    if (a0 == 250) {
        if (!need(4, "packed integer")) return 0;
        uint32_t v = data_[start + 1] | (data_[start + 2] << 8) | (uint32_t(data_[start + 3]) << 16);
        pos_ += 4;
        return v;
    }
    if (!need(5, "packed integer")) return 0;
    // The top bytes are widened before shifting, because a byte of 128 or more shifted by 24 would
    // not fit a signed int.
    uint32_t v = data_[start + 1] | (data_[start + 2] << 8) | (uint32_t(data_[start + 3]) << 16) |
                 (uint32_t(data_[start + 4]) << 24);
    pos_ += 5;
    return v;
}

float NetReader::read_float() {
    if (!need(4, "float")) return 0;
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= uint32_t(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return std::bit_cast<float>(bits);
}

std::string NetReader::read_text() {
    if (!need(2, "text count")) return {};
    // Kept so that both errors below name the position of the count, which read_u16 has already
    // passed by then.
    const size_t at = pos_;
    uint16_t n = read_u16();
    if (n > net::kMaxTextBytes) {
        fail("text of " + std::to_string(n) + " bytes at byte " + std::to_string(at) + " is too long (at most " +
             std::to_string(net::kMaxTextBytes) + ")");
        return {};
    }
    if (remaining() < n) {
        fail("text count " + std::to_string(n) + " at byte " + std::to_string(at) + " runs past the end (" +
             std::to_string(remaining()) + " bytes left)");
        return {};
    }
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return s;
}

std::span<const uint8_t> NetReader::read_bytes(size_t n) {
    if (!need(n, "bytes")) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

bool NetReader::finish() {
    if (failed()) return false;
    if (!at_end()) {
        fail(std::to_string(remaining()) + " unexpected bytes after the last field (at byte " + std::to_string(pos_) +
             ")");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- hex

namespace net {

std::string to_hex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends to `out` without clearing it, and on failure the bytes decoded so far stay there. Blanks
// may separate pairs but not split one: "1100 02" gives three bytes, while "1 1" and a lone last
// digit fail.
bool from_hex(std::string_view text, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return false;
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi * 16 + lo));
        i += 2;
    }
    return true;
}

}  // namespace net
