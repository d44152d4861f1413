/*
 * Makes random ids and tokens, and turns tokens and passwords into the hex digests that are
 * stored. Tokens get one plain hash, while passwords get a random salt and many rounds. Checks
 * hash the offered secret the same way and compare digests through same_secret.
 */
#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace mm {
namespace {

// A room password guards a few minutes of play, and every join pays for the check, so the
// stretching is modest: enough to make a dumped store slow to brute-force, cheap per join.
constexpr int kPasswordRounds = 4096;
constexpr size_t kSaltBytes = 16;

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

void random_bytes(unsigned char* p, size_t n) {
    if (RAND_bytes(p, int(n)) != 1) throw std::runtime_error("no random source");
}

// The salt goes in as its hex characters, not decoded to bytes; making and checking a digest both
// depend on this.
std::string stretch(std::string_view salt_hex, std::string_view password) {
    std::array<unsigned char, 32> out{};
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt_hex.data()), int(salt_hex.size()),
                          kPasswordRounds, EVP_sha256(), int(out.size()), out.data()) != 1)
        throw std::runtime_error("password hash failed");
    return hex(out.data(), out.size());
}

}  // namespace

// The bound must be at least 2, since with 1 every remainder is 0 and the loop never ends.
uint64_t random_below(uint64_t bound) {
    // Rejection sampling keeps every value equally likely.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
        uint64_t v = 0;
        random_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
        // For bound 10 the limit is the largest multiple of 10 that fits, so the six values from
        // there up are drawn again, as is any remainder of 0.
        if (v < limit && v % bound != 0) return v % bound;
    }
}

std::string new_access_token() {
    std::array<unsigned char, 16> b{};
    random_bytes(b.data(), b.size());
    return hex(b.data(), b.size());
}

// No salt, so a token gives the same 64 digits each time and can be compared by digest.
std::string token_digest(std::string_view token) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), d.data());
    return hex(d.data(), d.size());
}

// A fresh salt makes two digests of one password differ, so check them with password_matches, not
// by equality.
std::string password_digest(std::string_view password) {
    if (password.empty()) return "";
    std::array<unsigned char, kSaltBytes> salt{};
    random_bytes(salt.data(), salt.size());
    const std::string salt_hex = hex(salt.data(), salt.size());
    return salt_hex + "$" + stretch(salt_hex, password);
}

bool password_matches(std::string_view stored, std::string_view password) {
    if (stored.empty()) return true;  // an open room takes any password
    const size_t cut = stored.find('$');
    // A stored text without the separator matches no password.
    if (cut == std::string_view::npos) return false;
    return same_secret(stored.substr(cut + 1), stretch(stored.substr(0, cut), password));
}

bool same_secret(std::string_view a, std::string_view b) {
    // The lengths must be compared first, because CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mm
