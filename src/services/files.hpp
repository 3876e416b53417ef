#pragma once
// The per-user data folder and writes that never leave a half-written file behind.

#include <QByteArray>
#include <QString>

namespace tavu {

namespace files {

// The per-user data folder, created when missing. TAVU_USER_DIR replaces it (tests use their
// own folder and never touch the player's).
QString user_dir();
QString user_path(const QString& name);

// Writes `bytes` to `tmp_path`, checks and flushes it to disk, then renames it over `path`.
// The old file stays untouched unless every step succeeded. `owner_only` makes the file
// readable and writable by its owner alone (credentials).
bool write_safely(const QString& path, const QByteArray& bytes, const QString& tmp_path,
                  bool owner_only = false);
inline bool write_safely(const QString& path, const QByteArray& bytes, bool owner_only = false) {
    return write_safely(path, bytes, path + ".tmp", owner_only);
}

// The whole file; `exists` tells a missing file from an empty one.
QByteArray read_all(const QString& path, bool* exists = nullptr);

}  // namespace files

}  // namespace tavu
