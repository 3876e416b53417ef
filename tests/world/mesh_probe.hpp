#pragma once
// Reads a terrain chunk's recorded draw list back as quads: the atlas pixels each corner
// samples, the veil and mode taken out of the texture coordinates, and which atlas area they
// come from.

#include "engine/draw_list.hpp"
#include "world/diorama_atlas.hpp"

#include <QPointF>
#include <QRect>
#include <QString>

#include <cmath>
#include <vector>

namespace tavu::probe {

struct Quad {
    QPointF p[4];   // positions in the chunk's frame
    QPointF px[4];  // atlas pixels
    Color c[4];
    bool fog = false;
    int mode = 0;
    QString area;  // "top:N", "decor:N", "ROCK", "DIRT", "SANDF", "LIP", "LINE"
    int slot = -1;
    double row0() const { return std::min(px[0].y(), px[2].y()); }
    double row1() const { return std::max(px[0].y(), px[2].y()); }
    double hi() const { return -p[0].y(); }  // in ground-relative heights when y is lifted
};

inline QString area_of(const QPointF& px, int* slot) {
    using A = DioramaAtlas;
    for (int i = 0; i < A::TOP_COUNT; ++i) {
        if (QRectF(A::top_rect(i)).adjusted(-0.01, -0.01, 0.01, 0.01).contains(px)) {
            *slot = i;
            return QString("top:%1").arg(i);
        }
    }
    for (int i = 0; i < A::DECOR_COUNT; ++i) {
        if (QRectF(A::decor_rect(i)).adjusted(-0.01, -0.01, 0.01, 0.01).contains(px)) {
            *slot = i;
            return QString("decor:%1").arg(i);
        }
    }
    const std::pair<const char*, QRect> strips[] = {{"ROCK", A::ROCK},
                                                    {"DIRT", A::DIRT},
                                                    {"SANDF", A::SANDF},
                                                    {"LIP", A::LIP},
                                                    {"LINE", A::LINE}};
    for (const auto& [name, r] : strips) {
        if (QRectF(r).adjusted(-0.01, -0.01, 0.01, 0.01).contains(px)) return name;
    }
    return "?";
}

inline std::vector<Quad> quads(const DrawList& dl) {
    std::vector<Quad> out;
    const auto& v = dl.vertices();
    for (size_t i = 0; i + 3 < v.size(); i += 4) {
        Quad q;
        q.fog = v[i].u >= 1.5f;
        q.mode = int(std::floor(v[i].v / 2)) - 1;
        for (int k = 0; k < 4; ++k) {
            const Vertex& w = v[i + size_t(k)];
            q.p[k] = QPointF(w.x, w.y);
            q.px[k] = QPointF((double(w.u) - (q.fog ? 2.0 : 0.0)) * 1024,
                              (double(w.v) - 2.0 * (q.mode + 1)) * 1024);
            q.c[k] = w.c;
        }
        // Corners of a strip or tile: classify by the middle of its sampled area.
        const QPointF mid = (q.px[0] + q.px[2]) / 2;
        q.area = area_of(mid, &q.slot);
        out.push_back(q);
    }
    return out;
}

inline std::vector<Quad> of_area(const std::vector<Quad>& qs, const QString& area) {
    std::vector<Quad> out;
    for (const Quad& q : qs) {
        if (q.area == area) out.push_back(q);
    }
    return out;
}

}  // namespace tavu::probe
