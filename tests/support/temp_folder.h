// The set-up most fixtures share: a fresh folder for this test under the system's temporary
// one (named after the process and the test, since tests run side by side), removed at the end.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

class TempFolderTest : public ::testing::Test {
public:
    std::filesystem::path dir;

protected:
    // `kind` goes into the folder's name ("menus": tb_menus_PID_TEST).
    explicit TempFolderTest(std::string kind) : kind_(std::move(kind)) {}

    void SetUp() override {
        // A parameterised test's name ends in "/N", which would make a folder inside a folder
        // and leave the outer one behind.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() / ("tb_" + kind_ + "_" + std::to_string(::getpid()) + "_" + test);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

private:
    std::string kind_;
};
