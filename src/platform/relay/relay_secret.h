// The secret the matchmaking service and its relays share to sign and check tickets and
// heartbeats. It comes from a file (--secret-file) or else from TANK_RELAY_SECRET; there is
// no built-in one. It is never printed, not even in an error.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace relay {
constexpr const char* kSecretEnvironmentVariable = "TANK_RELAY_SECRET";
constexpr size_t kSecretMinBytes = 32;
constexpr size_t kSecretMaxBytes = 4096;

// Reads the secret from secret_file when it is not empty, else from the environment. A file's
// trailing line ends and spaces are not part of it. Returns nothing, with *error naming what
// to set, when the secret is missing, unreadable, shorter than kSecretMinBytes or longer than
// kSecretMaxBytes.
std::optional<std::string> read_secret(const std::string& secret_file, std::string* error);
}  // namespace relay
