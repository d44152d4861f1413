/*
 * Passes every logged line through log_line, which stores it in a bounded list in memory, echoes
 * it to standard error, appends it to an optional file and finally calls an optional listener. All
 * of this works on one process-wide Sink, which the logsink functions read and configure. The Sink
 * has no lock, so two threads must not use it at once.
 */
#include "platform/engine/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace {
struct Sink {
    std::deque<LogLine> lines;
    size_t bytes = 0;  // text held in `lines`
    std::unique_ptr<std::ofstream> file;
    std::string file_path;
    bool echo = true;
    std::function<void(const LogLine&)> listener;
};
Sink& sink() {
    static Sink s;
    return s;
}
const char* level_name(LogLevel l) {
    switch (l) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "?";
}

void keep(Sink& s, LogLevel level, std::string_view text) {
    s.lines.push_back({level, std::string(text)});
    s.bytes += text.size();
    // Oldest lines go first. The size() > 1 test keeps the newest even when it alone exceeds
    // kMaxBytes: a 5 MiB line empties the list before it and stays.
    while (s.lines.size() > 1 && (s.lines.size() > logsink::kMaxLines || s.bytes > logsink::kMaxBytes)) {
        s.bytes -= s.lines.front().text.size();
        s.lines.pop_front();
    }
}

void write_file(Sink& s, LogLevel level, std::string_view text) {
    if (!s.file) return;
    *s.file << '[' << level_name(level) << "] " << text << '\n';
    // Flushing makes a failed write show in the stream state now, not at some later line.
    s.file->flush();
    if (*s.file) return;
    // A full disk or a file size limit: say so once where it can still be seen, and stop.
    int err = errno;
    std::fprintf(stderr, "[error] Cannot write the log file %s (%s); it is closed for the rest of the run\n",
                 s.file_path.c_str(), err ? std::strerror(err) : "write failed");
    s.file.reset();
}
}  // namespace

void log_line(LogLevel level, std::string_view text) {
    Sink& s = sink();
    keep(s, level, text);
    // The view need not end in a zero byte, so the length is passed as the precision.
    if (s.echo) std::fprintf(stderr, "[%s] %.*s\n", level_name(level), int(text.size()), text.data());
    write_file(s, level, text);
    if (s.listener) s.listener(s.lines.back());
}

namespace logsink {
const std::deque<LogLine>& lines() { return sink().lines; }
bool contains(std::string_view text) { return count(text) > 0; }
int count(std::string_view text) {
    int n = 0;
    for (auto& l : sink().lines)
        if (l.text.find(text) != std::string::npos) ++n;
    return n;
}
void clear() {
    // Lines and byte count must be reset together, or keep() would evict too early.
    sink().lines.clear();
    sink().bytes = 0;
}
std::string set_file(const std::string& path) {
    Sink& s = sink();
    // The old file is closed first, so a failed open leaves no log file at all.
    s.file.reset();
    s.file_path = path;
    if (path.empty()) return {};
    // Cleared so that an older error is not reported as the reason for this one.
    errno = 0;
    auto f = std::make_unique<std::ofstream>(path, std::ios::app);
    if (!*f) return errno ? std::strerror(errno) : "cannot open it";
    s.file = std::move(f);
    return {};
}
void set_echo(bool on) { sink().echo = on; }
void set_listener(std::function<void(const LogLine&)> fn) { sink().listener = std::move(fn); }
}  // namespace logsink
