#include "services/files.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>
#include <cstdio>

namespace tavu::files {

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

bool write_safely(const QString& path, const QByteArray& bytes, const QString& tmp_path,
                  bool owner_only) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile tmp(tmp_path);
    tmp.remove();
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (owner_only) tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    bool ok = tmp.write(bytes) == bytes.size() && tmp.flush();
    // On disk before the rename, or a crash could leave an empty file under the real name.
    if (ok) ok = ::fsync(tmp.handle()) == 0;
    tmp.close();
    ok = ok && tmp.error() == QFileDevice::NoError && tmp.size() == bytes.size();
    if (!ok) {
        tmp.remove();
        return false;
    }
    // rename(2) replaces the old file in one step.
    if (std::rename(QFile::encodeName(tmp_path).constData(), QFile::encodeName(path).constData()) !=
        0) {
        tmp.remove();
        return false;
    }
    return true;
}

QByteArray read_all(const QString& path, bool* exists) {
    QFile f(path);
    if (exists) *exists = f.exists();
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace tavu::files
