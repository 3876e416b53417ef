/*
 * Records names in two process-wide lists, one for texts and one for pictures, and prints them on
 * request. One mutex guards both lists, and readers get copies, so no caller touches a list
 * outside the lock.
 */
#include "engine/missing_assets.hpp"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "engine/printable.hpp"

namespace tavu::MissingAssets {

namespace {

// Pictures may be read on worker threads.
QMutex& lock() {
    static QMutex m;
    return m;
}

// The set answers whether a name is known and the list keeps the order; add() changes both
// together. Empty names are dropped.
struct Seen {
    QStringList order;
    QSet<QString> set;
    void add(const QString& name) {
        if (name.isEmpty() || set.contains(name)) return;
        set.insert(name);
        order.append(name);
    }
};

Seen& seen_texts() {
    static Seen s;
    return s;
}

Seen& seen_pictures() {
    static Seen s;
    return s;
}

}  // namespace

void text(const QString& key) {
    QMutexLocker hold(&lock());
    seen_texts().add(key);
}

void picture(const QString& path) {
    QMutexLocker hold(&lock());
    seen_pictures().add(path);
}

QStringList texts() {
    QMutexLocker hold(&lock());
    return seen_texts().order;
}

QStringList pictures() {
    QMutexLocker hold(&lock());
    return seen_pictures().order;
}

void reset() {
    QMutexLocker hold(&lock());
    seen_texts() = {};
    seen_pictures() = {};
}

void print_report(std::FILE* out) {
    // Each getter takes the lock itself and the mutex is not recursive, so holding it here would
    // deadlock. Printing then works on copies, without blocking threads that record names.
    const QStringList t = texts(), p = pictures();
    std::fprintf(out, "missing texts: %d\n", int(t.size()));
    for (const QString& k : t) std::fprintf(out, "missing text: %s\n", printable(k).constData());
    std::fprintf(out, "missing pictures: %d\n", int(p.size()));
    for (const QString& k : p) std::fprintf(out, "missing picture: %s\n", printable(k).constData());
    std::fflush(out);
}

}  // namespace tavu::MissingAssets
