#pragma once
// Where the island rules report warnings and errors. The game routes this into its own log;
// tests can capture it.

#include <functional>
#include <string>

namespace tavu {

using LogSink = std::function<void(const std::string& line)>;

// Replaces the sink; an empty sink restores the default (standard error).
void set_log_sink(LogSink sink);

void log_error(const std::string& line);

}  // namespace tavu
