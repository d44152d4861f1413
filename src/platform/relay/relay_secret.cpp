/*
 * Loads the shared relay secret from one of two sources and checks its length before handing it
 * out. A named file wins, and the environment is not consulted even when that file fails. Both
 * paths then meet in the same length checks, and every refusal passes through refuse with advice
 * from what_to_set, naming the source but not the value.
 */
#include "platform/relay/relay_secret.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace relay {
namespace {

std::string what_to_set() {
    return std::string("set --secret-file FILE or the environment variable ") + kSecretEnvironmentVariable +
           " to a random secret of at least " + std::to_string(kSecretMinBytes) + " bytes, the same for the " +
           "matchmaking service and its relays";
}

bool refuse(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

}  // namespace

std::optional<std::string> read_secret(const std::string& secret_file, std::string* error) {
    std::string secret;
    std::string source;
    if (!secret_file.empty()) {
        source = "the secret file";
        std::ifstream in(secret_file, std::ios::binary);
        if (!in) {
            refuse(error, "cannot read the secret file " + secret_file + ": " + what_to_set());
            return std::nullopt;
        }
        // Read one byte past the limit so an overlong file is told apart from one at the limit.
        secret.resize(kSecretMaxBytes + 1);
        in.read(secret.data(), std::streamsize(secret.size()));
        // A file shorter than the buffer ends the read early; gcount gives the bytes that really
        // arrived, so the zero padding from the resize is cut off.
        secret.resize(size_t(in.gcount()));
        // Trimmed before the length checks, so 32 characters and a newline (33 bytes read) pass as
        // 32, while 31 and a newline are refused.
        while (!secret.empty() &&
               (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' ' || secret.back() == '\t'))
            secret.pop_back();
    } else {
        source = kSecretEnvironmentVariable;
        const char* env = std::getenv(kSecretEnvironmentVariable);
        // A variable set to an empty text counts as not set.
        if (!env || !*env) {
            refuse(error, "no relay secret: " + what_to_set());
            return std::nullopt;
        }
        secret = env;
    }
    if (secret.size() < kSecretMinBytes) {
        refuse(error, "the relay secret from " + source + " is shorter than " + std::to_string(kSecretMinBytes) +
                          " bytes: " + what_to_set());
        return std::nullopt;
    }
    if (secret.size() > kSecretMaxBytes) {
        refuse(error, "the relay secret from " + source + " is longer than " + std::to_string(kSecretMaxBytes) +
                          " bytes: " + what_to_set());
        return std::nullopt;
    }
    return secret;
}

}  // namespace relay
