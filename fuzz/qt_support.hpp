#pragma once
// For the fuzz targets that run Qt code: one application for the whole run, and waiting on
// its event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace tavu::fuzz {

// Handles events until `done` holds or `ms` have passed; false on the timeout.
inline bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The input's frames: one a line, at most `max` of them.
inline std::vector<std::string> lines(const uint8_t* data, size_t size, size_t max) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < size && out.size() < max; ++i) {
        if (data[i] == '\n') {
            out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    if (!cur.empty() && out.size() < max) out.push_back(std::move(cur));
    return out;
}

}  // namespace tavu::fuzz
