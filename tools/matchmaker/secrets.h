// Ids, access tokens and password checks. Everything a client could guess or replay comes
// from the kernel's random source; secrets are kept only as hashes and compared in
// constant time, so neither the store nor a log ever holds one a thief could use.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mm {

// Uniform over [1, bound); throws if the kernel cannot give randomness.
uint64_t random_below(uint64_t bound);
// 32 lowercase hex digits (128 random bits).
std::string new_access_token();
// The form a token is stored in: SHA-256, hex.
std::string token_digest(std::string_view token);
// A salted, stretched password hash "salt$hash" (hex), or "" for no password.
std::string password_digest(std::string_view password);
bool password_matches(std::string_view stored, std::string_view password);
// Constant-time equality of two texts (the lengths are not secret).
bool same_secret(std::string_view a, std::string_view b);

}  // namespace mm
