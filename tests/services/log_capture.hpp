/*
 * Installs a Qt message handler for the object's lifetime and gathers every message text in one
 * static list, because the handler is a plain function pointer and cannot reach the object.
 */
#pragma once
// Collects what the program logs through Qt while it lives.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavu::test {

class LogCapture {
  public:
    LogCapture() {
        // The list outlives each object, so it is emptied before the new handler can add to it.
        lines().clear();
        _previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& msg) { lines() << msg; });
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& all() const { return lines(); }
    bool has(const QString& part) const {
        for (const QString& l : lines())
            if (l.contains(part)) return true;
        return false;
    }

  private:
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    QtMessageHandler _previous = nullptr;
};

}  // namespace tavu::test
