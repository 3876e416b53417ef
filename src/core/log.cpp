/*
 * Keeps one function-local static sink, built on first use, which set_log_sink replaces and
 * log_error consults on every call.
 */
#include "core/log.hpp"

#include <cstdio>

namespace tavu {

namespace {

LogSink& sink() {
    static LogSink s;
    return s;
}

}  // namespace

void set_log_sink(LogSink s) {
    sink() = std::move(s);
}

void log_error(const std::string& line) {
    if (sink()) {
        sink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace tavu
