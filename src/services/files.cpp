#include "services/files.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace tavu::files {

namespace {

constexpr const char* LOCK_NAME = "tavu.lock";

std::unique_ptr<QLockFile>& held_lock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

std::unique_ptr<QLockFile> new_lock(const QString& dir) {
    auto lock = std::make_unique<QLockFile>(dir + "/" + LOCK_NAME);
    // Held for as long as the game runs: only a dead holder makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    return lock;
}

// A folder's entries are on disk only once the folder itself is synced.
void sync_folder(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

WriteError write_unlocked(const QString& path, const QByteArray& bytes, const QString& tmp_path,
                          bool owner_only) {
    QFile tmp(tmp_path);
    tmp.remove();
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) return WriteError::Open;
    if (owner_only) tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    bool ok = tmp.write(bytes) == bytes.size() && tmp.flush();
    // On disk before the rename, or a crash could leave an empty file under the real name.
    if (ok) ok = ::fsync(tmp.handle()) == 0;
    tmp.close();
    ok = ok && tmp.error() == QFileDevice::NoError && tmp.size() == bytes.size();
    if (!ok) {
        tmp.remove();
        return WriteError::Write;
    }
    // rename(2) replaces the old file in one step.
    if (std::rename(QFile::encodeName(tmp_path).constData(), QFile::encodeName(path).constData()) !=
        0) {
        tmp.remove();
        return WriteError::Replace;
    }
    sync_folder(QFileInfo(path).absolutePath());
    return WriteError::None;
}

}  // namespace

QString user_dir() {
    QString dir = qEnvironmentVariable("TAVU_USER_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + "/.tavu";
    QDir().mkpath(dir);
    return dir;
}

QString user_path(const QString& name) {
    return user_dir() + "/" + name;
}

WriteError write_file(const QString& path, const QByteArray& bytes, const QString& tmp_path,
                      bool owner_only) {
    const QString dir = QFileInfo(path).absolutePath();
    QDir().mkpath(dir);
    if (held_lock()) return write_unlocked(path, bytes, tmp_path, owner_only);
    std::unique_ptr<QLockFile> lock = new_lock(dir);
    if (!lock->tryLock(0)) return WriteError::Locked;
    return write_unlocked(path, bytes, tmp_path, owner_only);
}

QByteArray read_all(const QString& path, ReadStatus* status) {
    ReadStatus st = ReadStatus::Ok;
    QByteArray out;
    // Only a failed open tells that the file is missing: a check before the open races a
    // rename over the file and would call a file that is there missing.
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        st = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<qsizetype>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                st = ReadStatus::Failed;
                out.clear();
                break;
            }
        }
        ::close(fd);
    }
    if (status) *status = st;
    return out;
}

QByteArray read_all(const QString& path, bool* exists) {
    ReadStatus st = ReadStatus::Ok;
    QByteArray out = read_all(path, &st);
    if (exists) *exists = st != ReadStatus::Missing;
    return out;
}

LockResult lock_user_dir(int wait_ms) {
    if (held_lock()) return LockResult::Locked;
    std::unique_ptr<QLockFile> lock = new_lock(user_dir());
    if (lock->tryLock(wait_ms)) {
        held_lock() = std::move(lock);
        return LockResult::Locked;
    }
    return lock->error() == QLockFile::LockFailedError ? LockResult::Busy : LockResult::Failed;
}

void unlock_user_dir() {
    held_lock().reset();
}

}  // namespace tavu::files
