// The shared secret: from the file when one is named, else from the environment, never too short,
// and never echoed in an error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/relay/relay_secret.h"
#include "support/temp_folder.h"

namespace {
// The variable belongs to the whole process, so a value set by one test would still be there for
// the next; it is unset before the base class tears down.
class RelaySecret : public TempFolderTest {
public:
    RelaySecret() : TempFolderTest("relay_secret") {}
    void TearDown() override {
        unsetenv(relay::kSecretEnvironmentVariable);
        TempFolderTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = (dir / name).string();
        // The stream is a temporary, closed and flushed at the end of this statement, so the
        // content is on disk before the path is handed back.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};
const std::string kGood(40, 's');
}  // namespace

TEST_F(RelaySecret, ComesFromTheFileElseTheEnvironment) {
    // The environment holds a different secret, so the first check passes only if the named file
    // wins. Its trailing newline must not come back as part of the secret.
    setenv(relay::kSecretEnvironmentVariable, (kGood + "env").c_str(), 1);
    std::string error;
    EXPECT_EQ(relay::read_secret(write("s", kGood + "\n"), &error), kGood) << error;
    EXPECT_EQ(relay::read_secret("", &error), kGood + "env") << error;
    EXPECT_EQ(relay::read_secret(write("exact", std::string(relay::kSecretMinBytes, 'x')), &error),
              std::string(relay::kSecretMinBytes, 'x'));
}

TEST_F(RelaySecret, MissingOrShortSecretNamesWhatToSet) {
    const std::string short_one(relay::kSecretMinBytes - 1, 'q');
    struct Case {
        const char* name;
        std::string file;  // "" reads the environment
        const char* env;   // nullptr: unset
    };
    // Every row that names a file also sets a good secret in the environment: a missing, empty,
    // short or overlong file must fail, not fall back to it.
    const Case cases[] = {
        {"nothing set", "", nullptr},
        {"empty environment", "", ""},
        {"short environment", "", short_one.c_str()},
        {"no such file", (dir / "none").string(), kGood.c_str()},
        {"empty file", write("empty", "\n"), kGood.c_str()},
        {"short file", write("short", short_one + "\n"), kGood.c_str()},
        {"overlong file", write("long", std::string(relay::kSecretMaxBytes + 1, 'z')), kGood.c_str()},
    };
    for (const Case& c : cases) {
        if (c.env) setenv(relay::kSecretEnvironmentVariable, c.env, 1);
        else unsetenv(relay::kSecretEnvironmentVariable);
        std::string error;
        EXPECT_FALSE(relay::read_secret(c.file, &error)) << c.name;
        EXPECT_NE(error.find("--secret-file"), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(relay::kSecretEnvironmentVariable), std::string::npos) << c.name;
        // This matters in the two rows whose source holds short_one.
        EXPECT_EQ(error.find(short_one), std::string::npos) << c.name;
    }
}
