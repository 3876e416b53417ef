/*
 * Keeps one replaceable icon function for the whole program and falls back to a drawn disc when
 * none is set or it returns no picture.
 */
#include "world/world_icons.hpp"

#include <QImage>
#include <QPainter>

namespace tavu::WorldIcons {

namespace {

// Built on first use, so it exists however early a source is set.
Source& source() {
    static Source s;
    return s;
}

}  // namespace

void set_source(Source s) {
    source() = std::move(s);
}

TextureRef placeholder() {
    static const TextureRef tex = [] {
        QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(120, 90, 60), 4));
        p.setBrush(QColor(240, 225, 190));
        p.drawEllipse(QRectF(4, 4, 56, 56));
        // The painter must let go of the image before it becomes a texture.
        p.end();
        return Texture::from_image(img);
    }();
    return tex;
}

TextureRef get(const QString& id, int size) {
    if (const Source& s = source()) {
        if (TextureRef t = s(id, size)) return t;
    }
    return placeholder();
}

}  // namespace tavu::WorldIcons
