#include "platform/engine/log.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace {
struct Sink {
    std::vector<LogLine> lines;
    std::unique_ptr<std::ofstream> file;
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
}  // namespace

void log_line(LogLevel level, std::string_view text) {
    Sink& s = sink();
    s.lines.push_back({level, std::string(text)});
    if (s.echo) std::fprintf(stderr, "[%s] %.*s\n", level_name(level), int(text.size()), text.data());
    if (s.file) {
        *s.file << '[' << level_name(level) << "] " << text << '\n';
        s.file->flush();
    }
    if (s.listener) s.listener(s.lines.back());
}

namespace logsink {
const std::vector<LogLine>& lines() { return sink().lines; }
bool contains(std::string_view text) { return count(text) > 0; }
int count(std::string_view text) {
    int n = 0;
    for (auto& l : sink().lines)
        if (l.text.find(text) != std::string::npos) ++n;
    return n;
}
void clear() { sink().lines.clear(); }
void set_file(const std::string& path) {
    if (path.empty()) { sink().file.reset(); return; }
    sink().file = std::make_unique<std::ofstream>(path, std::ios::app);
}
void set_echo(bool on) { sink().echo = on; }
void set_listener(std::function<void(const LogLine&)> fn) { sink().listener = std::move(fn); }
}  // namespace logsink
