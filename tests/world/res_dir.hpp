/*
 * Swaps the resource root for the lifetime of one object: the constructor saves the variable,
 * points it at the new folder and drops the caches, and the destructor puts it back and drops them
 * again.
 */
#pragma once
// A temporary packaged root for one test: TAVU_RES_DIR points at it, and the caches that read
// packaged files start afresh on both ends.

#include "engine/texture.hpp"
#include "world/character_sheet.hpp"
#include "world/sprite_map.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace tavu::testing {

class ResDir {
  public:
    ResDir() : _old(qgetenv("TAVU_RES_DIR")), _had(qEnvironmentVariableIsSet("TAVU_RES_DIR")) {
        qputenv("TAVU_RES_DIR", _dir.path().toLocal8Bit());
        // QFile makes no folders, so a test that writes outside assets/sprites has to create the
        // folder first.
        QDir().mkpath(path("assets/sprites"));
        forget();
    }
    ~ResDir() {
        // The saved bytes are empty both for an unset variable and for one set to nothing; the
        // flag tells the two apart.
        if (_had) {
            qputenv("TAVU_RES_DIR", _old);
        } else {
            qunsetenv("TAVU_RES_DIR");
        }
        forget();
    }
    ResDir(const ResDir&) = delete;
    ResDir& operator=(const ResDir&) = delete;

    QString path(const QString& rel) const { return _dir.filePath(rel); }
    void write(const QString& rel, const QByteArray& text) const {
        QFile f(path(rel));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    void image(const QString& rel, QSize size) const {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(Qt::red);
        img.save(path(rel), "PNG");
    }
    static void forget() {
        SpriteMap::reload();
        CharacterSheets::clear_cache();
        Images::clear_cache();
    }

  private:
    QTemporaryDir _dir;
    QByteArray _old;
    bool _had;
};

}  // namespace tavu::testing
