// Log lines at three levels. Every line also goes to a sink that tests and scripts read.
#pragma once
#include <fmt/format.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

void log_line(LogLevel level, std::string_view text);

template <class... A>
void log_info(fmt::format_string<A...> f, A&&... a) {
    log_line(LogLevel::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void log_warning(fmt::format_string<A...> f, A&&... a) {
    log_line(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void log_error(fmt::format_string<A...> f, A&&... a) {
    log_line(LogLevel::Error, fmt::format(f, std::forward<A>(a)...));
}

namespace logsink {
// The sink keeps the recent lines only, so that a line logged every frame cannot grow the
// process without end; scripts and tests look at what happened lately.
inline constexpr size_t kMaxLines = 4096;
inline constexpr size_t kMaxBytes = size_t(4) << 20;
// The recent lines (oldest first): at most kMaxLines, of at most kMaxBytes of text in all
// (the newest line is always kept).
const std::deque<LogLine>& lines();
// True when some recent line contains `text`.
bool contains(std::string_view text);
// Number of recent lines that contain `text`.
int count(std::string_view text);
void clear();
// Also append every line to this file ("" stops it). Returns why the file cannot be opened
// ("" when it can). A later failed write is reported once on standard error and closes it.
std::string set_file(const std::string& path);
// Echo to standard error (on by default).
void set_echo(bool on);
// Called for each new line (the automation runner waits on log lines this way).
void set_listener(std::function<void(const LogLine&)> fn);
}  // namespace logsink
