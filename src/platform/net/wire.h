// The field encodings every networked message is made of, and a writer and a reader for them.
// Multi-byte values go low byte first.
//
//   16-bit integer           2 bytes
//   packed unsigned integer  1 to 5 bytes (see write_packed)
//   32-bit float             the IEEE-754 bit pattern as a 32-bit integer, 4 bytes
//   boolean                  1 byte: 1 true, 0 false; on reading only 1 is true
//   text                     16-bit count n of UTF-8 bytes, then the bytes; n < 32768;
//                            an absent text is the count 0 and reads back as ""
//   identity number          packed unsigned integer
//   signed 32-bit integer    its 32 bits as a packed unsigned integer (negatives take 5 bytes)
//
// Neither side throws or logs: the writer refuses a text that is too long and the reader
// stops at the first bad field, and both remember why. The caller decides what to log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net {
inline constexpr size_t kMaxTextBytes = 32767;  // a text of 32768 bytes or more is refused
}

class NetWriter {
public:
    void write_byte(uint8_t v) { buf_.push_back(v); }
    void write_u16(uint16_t v);
    // v <= 240: v. 241..2287: 241 + (v-240)/256, (v-240)%256. 2288..67823: 249, then v-2288
    // high byte first. 67824..16777215: 250 and three bytes low first. Above: 251 and four.
    void write_packed(uint32_t v);
    void write_float(float v);
    void write_bool(bool v) { buf_.push_back(v ? 1 : 0); }
    // False (and nothing written) for a text of 32768 bytes or more; the writer is then failed.
    bool write_text(std::string_view s);
    bool write_text(const char* s);  // nullptr is an absent text: 00 00
    void write_identity(uint32_t id) { write_packed(id); }
    void write_int32(int32_t v) { write_packed(static_cast<uint32_t>(v)); }
    void write_bytes(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
    // Overwrites two bytes already written (the length field of a message).
    void patch_u16(size_t at, uint16_t v);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
    }

    const std::vector<uint8_t>& bytes() const { return buf_; }
    std::vector<uint8_t>& bytes() { return buf_; }
    size_t size() const { return buf_.size(); }
    void clear() {
        buf_.clear();
        error_.clear();
    }

private:
    std::vector<uint8_t> buf_;
    std::string error_;
};

class NetReader {
public:
    NetReader() = default;
    explicit NetReader(std::span<const uint8_t> bytes) : data_(bytes) {}
    // Starts at `start`, so that error positions count from the start of the whole message.
    NetReader(std::span<const uint8_t> bytes, size_t start)
        : data_(bytes), pos_(start <= bytes.size() ? start : bytes.size()) {}

    // Each read returns 0 / false / "" once the reader has failed; the first failure is kept.
    uint8_t read_byte();
    uint16_t read_u16();
    uint32_t read_packed();
    float read_float();
    bool read_bool() { return read_byte() == 1; }
    std::string read_text();
    uint32_t read_identity() { return read_packed(); }
    int32_t read_int32() { return static_cast<int32_t>(read_packed()); }
    // The next n bytes, or an empty span (and failure) when fewer are left.
    std::span<const uint8_t> read_bytes(size_t n);

    // True when nothing failed and every byte was read; bytes left over are an error.
    bool finish();

    bool ok() const { return error_.empty(); }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(std::string why);

    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }
    std::span<const uint8_t> rest() const { return data_.subspan(pos_); }

private:
    bool need(size_t n, const char* what);
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    std::string error_;
};

namespace net {
// Upper-case hex bytes separated by single spaces ("11 00 02 00").
std::string to_hex(std::span<const uint8_t> bytes);
// Reads hex bytes: pairs of hex digits, optionally separated by blanks. False on anything else.
bool from_hex(std::string_view text, std::vector<uint8_t>& out);

}  // namespace net
