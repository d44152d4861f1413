// One game process per profile: the process that plays on a data folder holds its lock for
// the whole run, and a second one on the same folder is told who holds it (and keeps its
// progress in memory). Two processes saving one player's progress would each show totals
// the other is changing under it. The lock is the operating system's, on a file in the
// folder, so it goes with the process however that ends.
#pragma once
#include <memory>
#include <string>

class ProfileLock {
public:
    static constexpr const char* kFileName = "game.lock";

    // The lock of `dir` (which must exist), or null with `why` saying which process holds it
    // or why it cannot be taken.
    static std::unique_ptr<ProfileLock> take(const std::string& dir, std::string& why);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

private:
    explicit ProfileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};
