// The art tool: the image half of tools/art/make_art.mjs, which decides what to draw and calls
// this once with a job file. Reads emoji pictures (WebP through Qt's image format plugins),
// recolours, mirrors, flattens and stacks them, trims sprites to their visible pixels, bleeds
// colour into transparent pixels and writes PNG files that are the same bytes on every run.
//
//   art_tool JOBS.json RESULTS.json
//
// JOBS.json: {"items": [item job...], "sprites": [sprite job...]}
//   item job:   {"out", "size", "layer": layer}: the whole picture, fitted into size x size.
//   sprite job: {"out", "min_w", "max_w", "layers": [layer...]}: the layers stacked around the
//               ground point, trimmed, with a 2 px margin; the file's width must lie within
//               min_w..max_w.
//   layer:      {"src", "w", "x", "y", "rot", "flat", "frot", "mirror", "hue", "sat", "val",
//               "mul": [r, g, b]}. A standing layer is trimmed, scaled to w px wide and stands
//               with the bottom centre of its visible pixels on (x, y) from the ground point,
//               turned by rot degrees about that point; a flat layer lies on the ground: turned
//               by frot degrees (45 by default) and squashed to half height into a diamond w px
//               wide centred on (x, y).
// RESULTS.json: {"sprites": {out: {"size": [w, h], "anchor": [x, y]}}}, the anchor being the
// ground point in the file's pixels.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Lossy WebP alpha leaves faint specks around a picture; below this they count as nothing.
constexpr int VISIBLE_ALPHA = 8;
constexpr int MARGIN = 2;
// The stacking canvas and where its ground point lies; sprites stay far inside it.
constexpr int CANVAS = 1024;
constexpr int ORIGIN_X = 512;
constexpr int ORIGIN_Y = 640;

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

QImage load(const QString& path) {
    QImageReader reader(path);
    QImage img = reader.read();
    if (img.isNull()) {
        fail(path + ": " + reader.errorString() +
             " (WebP needs the package qt6-image-formats-plugins)");
    }
    // A fresh image: nothing of the source's metadata reaches the output.
    QImage out(img.size(), QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = img.pixel(x, y);
    }
    return out;
}

struct Recolour {
    double hue = 0, sat = 1, val = 1;
    double mul[3] = {1, 1, 1};
    bool any() const {
        return hue != 0 || sat != 1 || val != 1 || mul[0] != 1 || mul[1] != 1 || mul[2] != 1;
    }
};

int to_byte(double v) {
    return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255);
}

// On straight (not premultiplied) colour: hue turn, saturation and value factors, then a
// per-channel multiply.
void recolour(QImage& img, const Recolour& rc) {
    if (!rc.any()) return;
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = row[x];
            if (qAlpha(p) == 0) continue;
            double r = qRed(p) / 255.0, g = qGreen(p) / 255.0, b = qBlue(p) / 255.0;
            const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
            const double d = mx - mn;
            double h = 0;
            if (d > 0) {
                if (mx == r) {
                    h = 60.0 * std::fmod((g - b) / d + 6.0, 6.0);
                } else if (mx == g) {
                    h = 60.0 * ((b - r) / d + 2.0);
                } else {
                    h = 60.0 * ((r - g) / d + 4.0);
                }
            }
            double s = mx > 0 ? d / mx : 0;
            double v = mx;
            h = std::fmod(h + rc.hue + 720.0, 360.0);
            s = std::clamp(s * rc.sat, 0.0, 1.0);
            v = std::clamp(v * rc.val, 0.0, 1.0);
            const double c = v * s;
            const double hp = h / 60.0;
            const double xx = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
            double r1 = 0, g1 = 0, b1 = 0;
            switch (static_cast<int>(hp) % 6) {
                case 0:
                    r1 = c, g1 = xx;
                    break;
                case 1:
                    r1 = xx, g1 = c;
                    break;
                case 2:
                    g1 = c, b1 = xx;
                    break;
                case 3:
                    g1 = xx, b1 = c;
                    break;
                case 4:
                    r1 = xx, b1 = c;
                    break;
                default:
                    r1 = c, b1 = xx;
                    break;
            }
            const double m = v - c;
            row[x] = qRgba(to_byte((r1 + m) * rc.mul[0]), to_byte((g1 + m) * rc.mul[1]),
                           to_byte((b1 + m) * rc.mul[2]), qAlpha(p));
        }
    }
}

// The smallest rectangle holding every visible pixel; empty when there is none.
QRect visible_rect(const QImage& img) {
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(row[x]) < VISIBLE_ALPHA) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return {};
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Area-averaging downscale on premultiplied colour, so edges neither shimmer nor darken.
QImage scaled(const QImage& img, int w, int h) {
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Gives every transparent pixel the mean colour of its nearest visible neighbours, ring by
// ring, so filtering at the picture's edges blends towards its own colours, not black. Nearly
// transparent pixels take part too: their colour is mostly rounding noise (often black).
void bleed(QImage& img) {
    img = img.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    std::vector<char> known(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::vector<int> todo;
    auto px = [&](int x, int y) -> QRgb& { return reinterpret_cast<QRgb*>(img.scanLine(y))[x]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            if (qAlpha(px(x, y)) >= VISIBLE_ALPHA) {
                known[i] = 1;
            } else {
                todo.push_back(y * w + x);
            }
        }
    }
    if (todo.size() == known.size()) return;
    std::vector<std::pair<int, QRgb>> ring;
    while (!todo.empty()) {
        ring.clear();
        std::vector<int> rest;
        for (int i : todo) {
            const int x = i % w, y = i / w;
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    if (!known[static_cast<size_t>(ny * w + nx)]) continue;
                    const QRgb q = px(nx, ny);
                    r += qRed(q);
                    g += qGreen(q);
                    b += qBlue(q);
                    ++n;
                }
            }
            if (n == 0) {
                rest.push_back(i);
            } else {
                ring.emplace_back(
                    i, qRgba((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n, qAlpha(px(x, y))));
            }
        }
        for (const auto& [i, c] : ring) {
            px(i % w, i / w) = c;
            known[static_cast<size_t>(i)] = 1;
        }
        todo.swap(rest);
    }
}

void save(const QImage& img, const QString& path) {
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    if (!out.save(path, "PNG")) fail(path + ": cannot write");
}

double num(const QJsonObject& o, const char* key, double fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

// A layer's picture, recoloured and mirrored, before any placing.
QImage layer_picture(const QJsonObject& layer) {
    QImage img = load(layer.value("src").toString());
    Recolour rc;
    rc.hue = num(layer, "hue", 0);
    rc.sat = num(layer, "sat", 1);
    rc.val = num(layer, "val", 1);
    const QJsonArray mul = layer.value("mul").toArray();
    for (qsizetype i = 0; i < mul.size() && i < 3; ++i)
        rc.mul[i] = mul[i].toDouble(1);
    recolour(img, rc);
    if (layer.value("mirror").toBool()) img = img.mirrored(true, false);
    return img;
}

void item_job(const QJsonObject& job) {
    const QString out = job.value("out").toString();
    const int size = static_cast<int>(num(job, "size", 256));
    QImage img = layer_picture(job.value("layer").toObject());
    if (img.width() != size || img.height() != size) {
        // Kept whole and centred, as the emoji's own padding frames it.
        const double k = std::min(static_cast<double>(size) / img.width(),
                                  static_cast<double>(size) / img.height());
        const int w = std::max(1, static_cast<int>(std::lround(img.width() * k)));
        const int h = std::max(1, static_cast<int>(std::lround(img.height() * k)));
        QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        p.drawImage((size - w) / 2, (size - h) / 2, scaled(img, w, h));
        p.end();
        img = canvas;
    }
    bleed(img);
    save(img, out);
}

void draw_layer(QPainter& p, const QJsonObject& layer) {
    QImage img = layer_picture(layer);
    const QRect vis = visible_rect(img);
    if (vis.isEmpty()) fail(layer.value("src").toString() + ": nothing visible");
    img = img.copy(vis);
    const int w = static_cast<int>(num(layer, "w", img.width()));
    const int x = static_cast<int>(num(layer, "x", 0));
    const int y = static_cast<int>(num(layer, "y", 0));
    p.save();
    p.translate(ORIGIN_X + x, ORIGIN_Y + y);
    if (layer.value("flat").toBool()) {
        // A square of side s turned by 45 degrees spans s * sqrt(2); halving its height gives
        // a ground diamond w wide.
        const double s = w / std::sqrt(2.0);
        const double k = s / std::max(img.width(), img.height());
        const int sw = std::max(1, static_cast<int>(std::lround(img.width() * k)));
        const int sh = std::max(1, static_cast<int>(std::lround(img.height() * k)));
        p.scale(1.0, 0.5);
        p.rotate(num(layer, "frot", 45));
        p.drawImage(QPointF(-sw / 2.0, -sh / 2.0), scaled(img, sw, sh));
    } else {
        const int h = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(img.height()) * w / img.width())));
        p.rotate(num(layer, "rot", 0));
        p.drawImage(QPoint(-w / 2, -h), scaled(img, w, h));
    }
    p.restore();
}

QJsonObject sprite_job(const QJsonObject& job) {
    const QString out = job.value("out").toString();
    QImage canvas(CANVAS, CANVAS, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        for (const QJsonValue& layer : job.value("layers").toArray()) {
            draw_layer(p, layer.toObject());
        }
    }
    const QRect vis = visible_rect(canvas);
    if (vis.isEmpty()) fail(out + ": nothing visible");
    const QRect box = vis.adjusted(-MARGIN, -MARGIN, MARGIN, MARGIN);
    const int min_w = static_cast<int>(num(job, "min_w", 0));
    const int max_w = static_cast<int>(num(job, "max_w", CANVAS));
    if (box.width() < min_w || box.width() > max_w) {
        fail(QStringLiteral("%1: %2 px wide, not within %3..%4")
                 .arg(out)
                 .arg(box.width())
                 .arg(min_w)
                 .arg(max_w));
    }
    if (!QRect(0, 0, CANVAS, CANVAS).contains(box)) fail(out + ": does not fit the canvas");
    QImage img = canvas.copy(box);
    bleed(img);
    save(img, out);
    const int ax = ORIGIN_X - box.left(), ay = ORIGIN_Y - box.top();
    if (ax < 0 || ay < 0 || ax >= img.width() || ay >= img.height()) {
        fail(out + ": the ground point lies outside the picture");
    }
    return QJsonObject{{"size", QJsonArray{img.width(), img.height()}},
                       {"anchor", QJsonArray{ax, ay}}};
}

int run(const QString& jobs_path, const QString& results_path) {
    QFile in(jobs_path);
    if (!in.open(QIODevice::ReadOnly)) fail(jobs_path + ": cannot read");
    const QJsonObject jobs = QJsonDocument::fromJson(in.readAll()).object();
    for (const QJsonValue& job : jobs.value("items").toArray())
        item_job(job.toObject());
    // Every sprite is tried, so one run names all that the table has to change.
    QJsonObject sprites;
    int failed = 0;
    for (const QJsonValue& v : jobs.value("sprites").toArray()) {
        const QJsonObject job = v.toObject();
        try {
            sprites.insert(job.value("out").toString(), sprite_job(job));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "art_tool: %s\n", e.what());
            ++failed;
        }
    }
    if (failed > 0) fail(QStringLiteral("%1 sprites failed").arg(failed));
    QFile res(results_path);
    if (!res.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(results_path + ": cannot write");
    res.write(QJsonDocument(QJsonObject{{"sprites", sprites}}).toJson());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: art_tool JOBS.json RESULTS.json\n", stderr);
        return 2;
    }
    try {
        return run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "art_tool: %s\n", e.what());
        return 1;
    }
}
