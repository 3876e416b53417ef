#pragma once
// The per-user data folder: writes that never leave a half-written file behind, reads that tell
// a missing file from one that could not be read, and the lock that keeps a second game out.

#include <QByteArray>
#include <QString>

namespace tavu {

namespace files {

// The per-user data folder, created when missing. TAVU_USER_DIR replaces it (tests use their
// own folder and never touch the player's).
QString user_dir();
QString user_path(const QString& name);

enum class ReadStatus {
    Ok,
    Missing,  // opening failed because there is no such file
    Failed,   // any other failure: the file may hold the player's data, so never write over it
};

// The whole file, and how reading it went.
QByteArray read_all(const QString& path, ReadStatus* status = nullptr);
// `exists` is false only for a missing file.
QByteArray read_all(const QString& path, bool* exists);

enum class WriteError {
    None,
    Open,     // the temporary file could not be made
    Write,    // writing or flushing it failed (a full disk)
    Replace,  // it could not be renamed over the file
    Locked,   // another game holds the folder
};

// Writes `bytes` to `tmp_path`, checks and flushes it to disk, renames it over `path` and
// syncs the folder so the new name survives a power loss. The old file stays untouched unless
// every step succeeded. `owner_only` makes the file readable and writable by its owner alone
// (credentials). Without the folder's lock held for the run, the lock is taken for this write
// only, and the write is refused while another game holds it.
WriteError write_file(const QString& path, const QByteArray& bytes, const QString& tmp_path,
                      bool owner_only = false);
inline bool write_safely(const QString& path, const QByteArray& bytes, const QString& tmp_path,
                         bool owner_only = false) {
    return write_file(path, bytes, tmp_path, owner_only) == WriteError::None;
}
inline bool write_safely(const QString& path, const QByteArray& bytes, bool owner_only = false) {
    return write_safely(path, bytes, path + ".tmp", owner_only);
}

enum class LockResult { Locked, Busy, Failed };

// Takes the folder's lock for the rest of the run: a game that will write its files holds it,
// so that a second game on the same folder cannot mix its writes in. A lock left by a process
// that is gone is taken over. `wait_ms` rides over another process's single write.
LockResult lock_user_dir(int wait_ms = 2000);
// Gives the lock back (tests).
void unlock_user_dir();

}  // namespace files

}  // namespace tavu
