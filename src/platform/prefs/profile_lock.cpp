/*
 * Guards a data folder with an exclusive flock that lasts as long as a ProfileLock object lives.
 * take opens the lock file, tries the lock without waiting, and on success hands the descriptor to
 * the new object, whose destructor closes it. The text in the file is only a note of the holder's
 * process id; the flock alone decides who plays.
 */
#include "platform/prefs/profile_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

std::unique_ptr<ProfileLock> ProfileLock::take(const std::string& dir, std::string& why) {
    std::string path = (std::filesystem::path(dir) / kFileName).string();
    // Opened without O_TRUNC: a copy that loses the race opens the file too, and truncating here
    // would wipe the holder's process id before it is read below.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = fmt::format("Cannot lock the saved progress in {}: {}", dir, std::strerror(errno));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept at once, because pread and close can overwrite errno before it is tested.
        int err = errno;
        char buf[32] = {};
        ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        std::string holder = n > 0 ? std::string(buf, size_t(n)) : std::string();
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
        ::close(fd);
        if (err != EWOULDBLOCK) {
            why = fmt::format("Cannot lock the saved progress in {}: {}", dir, std::strerror(err));
            return nullptr;
        }
        why = fmt::format("Another copy of the game{} is playing on the saved progress in {}",
                          holder.empty() ? std::string() : " (process " + holder + ")", dir);
        return nullptr;
    }
    // Who holds it, for the message a second copy gives.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written;  // only a courtesy to the next copy's message
    }
    return std::unique_ptr<ProfileLock>(new ProfileLock(fd));
}

ProfileLock::~ProfileLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}
