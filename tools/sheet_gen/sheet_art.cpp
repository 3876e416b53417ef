/*
 * Draws a character sheet of 8 by 8 cells from plain shapes. SheetArt::make walks the cells and
 * calls figure once for each, with the row as the facing and the column as the step of the cycle.
 * figure turns these into a View and a few body heights, collects the body as Parts holding a
 * depth and a drawing function, and then paints them from the farthest to the nearest. Body
 * positions start from View::at, so a new facing needs no art of its own. The painter's pen and
 * brush are shared state that passes from one shape to the next.
 */
#include "sheet_art.hpp"

#include "paint.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace tavu {

namespace {

// The ground point between the feet, in cell pixels. View::at measures from it and make scales
// about it, so both must use the same point or the feet would shift with the scale.
constexpr double FEET_X = 64, FEET_Y = 111;

constexpr double PI = std::numbers::pi;
// How much farther points stand higher on the screen: a slight view from above.
constexpr double TILT = 0.3;

QColor col(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Scales the colour channels and keeps alpha. Callers pass a k below 1, which keeps the channels
// in the 0 to 1 range.
QColor darker(const QColor& c, double k) {
    return col(double(c.redF()) * k, double(c.greenF()) * k, double(c.blueF()) * k,
               double(c.alphaF()));
}

// palette() fills this by position, so the order of the fields must match its initialiser lists; a
// swapped pair still compiles and only shows as wrong colours.
struct Palette {
    QColor skin, hair, body, trim, legs, boots, arms, metal, accent;
};

enum class Kind { Knight, Rogue, Ranger, Barbarian };

// Clothing is expressed through repeated colours: the barbarian's arms equal his skin, so they
// look bare, while the rogue's and the ranger's arms equal the body and read as sleeves.
Palette palette(Kind k) {
    switch (k) {
        case Kind::Knight:
            return {col(0.95, 0.78, 0.63), col(0.45, 0.3, 0.18),  col(0.2, 0.36, 0.78),
                    col(0.95, 0.8, 0.3),   col(0.62, 0.66, 0.72), col(0.42, 0.45, 0.5),
                    col(0.7, 0.74, 0.8),   col(0.78, 0.81, 0.86), col(0.16, 0.3, 0.7)};
        case Kind::Rogue:
            return {col(0.93, 0.76, 0.62), col(0.2, 0.16, 0.14), col(0.16, 0.36, 0.27),
                    col(0.55, 0.27, 0.65), col(0.18, 0.2, 0.22), col(0.14, 0.12, 0.12),
                    col(0.16, 0.36, 0.27), col(0.75, 0.77, 0.8), col(0.55, 0.27, 0.65)};
        case Kind::Ranger:
            return {col(0.9, 0.72, 0.56),  col(0.55, 0.32, 0.15), col(0.3, 0.56, 0.26),
                    col(0.52, 0.34, 0.18), col(0.45, 0.34, 0.22), col(0.36, 0.24, 0.13),
                    col(0.3, 0.56, 0.26),  col(0.6, 0.42, 0.24),  col(0.85, 0.25, 0.2)};
        case Kind::Barbarian:
            return {col(0.88, 0.66, 0.5), col(0.7, 0.32, 0.12), col(0.75, 0.2, 0.16),
                    col(0.58, 0.44, 0.3), col(0.4, 0.26, 0.17), col(0.33, 0.22, 0.14),
                    col(0.88, 0.66, 0.5), col(0.7, 0.72, 0.75), col(0.92, 0.9, 0.82)};
    }
    return {};
}

// One frame's pose and view: where body parts go on the screen.
struct View {
    double fx, fd;  // facing, on the screen's x and in depth (+ away from the viewer)
    double rx, rd;  // the figure's right hand side
    // View::at does not add this. figure folds it into the hip, shoulder and head heights instead,
    // which lets the feet stay on the ground while the body rises.
    double bob = 0;

    // A point given across (right +), forward and up from the feet.
    QPointF at(double l, double fw, double z) const {
        // Turns figure axes into screen x and depth. In row 2, facing right, a point 5 to the
        // right at height 0 gives x = 0 and d = -5, so it lands on (64, 112.5): nearer points sit
        // lower.
        const double x = l * rx + fw * fx, d = l * rd + fw * fd;
        return {FEET_X + x, FEET_Y - z - TILT * d};
    }
    // Larger means farther from the viewer. Height plays no part, so this orders parts around the
    // body but not above one another.
    double depth(double l, double fw) const { return l * rd + fw * fd; }
};

// One entry is painted as a whole, so whatever must stay with a limb, such as a weapon or a
// shield, belongs in that limb's draw function and shares its depth.
struct Part {
    double depth;
    std::function<void(QPainter&)> draw;
};

// Strokes the line twice, the darker one 2.2 wider, which leaves a 1.1 px rim on both sides and
// around the round ends. The pen is off afterwards, so a plain fill that follows gets no outline.
void limb(QPainter& p, QPointF a, QPointF b, double width, const QColor& c) {
    QPen outline(darker(c, 0.55), width + 2.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(outline);
    p.drawLine(a, b);
    QPen fill(c, width, Qt::SolidLine, Qt::RoundCap);
    p.setPen(fill);
    p.drawLine(a, b);
    p.setPen(Qt::NoPen);
}

// Leaves the pen off but its own fill in the brush, so the next shape has to set a brush if it
// wants another colour.
void blob(QPainter& p, QPointF c, double rx, double ry, const QColor& fill) {
    p.setPen(QPen(darker(fill, 0.55), 1.6));
    p.setBrush(fill);
    p.drawEllipse(c, rx, ry);
    p.setPen(Qt::NoPen);
}

// A lighter, partly transparent patch laid over a shape already painted. Channels are capped at 1:
// the knight's metal has blue 0.86, which would otherwise become 1.075.
void shine(QPainter& p, QPointF c, double rx, double ry, const QColor& fill) {
    p.setPen(Qt::NoPen);
    auto lit = [](float v) { return std::min(1.0, double(v) * 1.25); };
    p.setBrush(col(lit(fill.redF()), lit(fill.greenF()), lit(fill.blueF()), 0.7));
    p.drawEllipse(c, rx, ry);
}

// Paints one cell in its own coordinates; make has already moved, clipped and scaled the painter.
// Nothing is painted while the parts are gathered, because their order depends on the facing.
void figure(QPainter& p, Kind kind, int row, int frame, bool walk) {
    const Palette pal = palette(kind);
    // Row 2 gives 90 degrees: facing (1, 0) and right hand (0, -1), so the figure looks right and
    // its right hand is nearest the viewer. Row 4 faces the viewer, with the right hand on the
    // screen's left.
    const double alpha = row * PI / 4;  // clockwise from facing up the screen (away)
    View v{std::sin(alpha), std::cos(alpha), std::cos(alpha), -std::sin(alpha)};
    // Eight frames cover a full turn in steps of 45 degrees, so frame 7 leads back into frame 0
    // without a repeated frame.
    const double ph = frame * 2 * PI / 8;
    const double swing = walk ? std::sin(ph) : 0;
    const double breathe = walk ? 0 : std::sin(ph);
    // A slower sway on top of the breath, so no two idle frames are alike.
    const double sway = walk ? 0 : std::cos(ph);
    // When walking, the body is highest as the legs pass each other (1.8 at frames 0 and 4, where
    // swing is 0) and lowest at full stride (0 at frames 2 and 6).
    v.bob = walk ? 1.8 * (1 - std::abs(swing)) : 0.6 * breathe;

    // The breath adds more the higher up the body it acts. At idle frame 2 the bob is 0.6, so the
    // hip is at 30.6, the shoulder at 50.9 and the head at 63.
    const double hip = 30 + v.bob, shoulder = 50 + v.bob + 0.3 * breathe;
    const double head_z = 62 + v.bob + 0.4 * breathe;
    const bool toward = v.fd < -0.1;  // the face is seen
    // Half the torso's width on the screen: 10 seen from the front or back, 6 from the side and
    // about 11.3 on the diagonals.
    const double wide = std::abs(v.rx) * 10 + std::abs(v.fx) * 6;

    std::vector<Part> parts;
    // Legs: feet swing through one stride, the one coming forward lifted.
    for (int side = -1; side <= 1; side += 2) {
        const double fw = walk ? 9 * swing * side : 0;
        // The cosine is the rate of change of the swing, so it is positive just while that foot
        // moves forward. At frame 0 the right foot is lifted by 3.5 and the left stays down.
        const double lift = walk ? 3.5 * std::max(0.0, std::cos(ph) * side) : 0;
        const double l = 5 * side;
        // Loop values are captured by copy because the function runs after the loop has ended. The
        // palette is held by reference, which works as long as the parts are painted before figure
        // returns.
        parts.push_back({v.depth(l, fw), [=, &pal](QPainter& q) {
                             const QPointF a = v.at(l * 0.8, 0, hip), b = v.at(l, fw, 4 + lift);
                             limb(q, a, b, 7, pal.legs);
                             blob(q, v.at(l, fw + 1.5, 2 + lift), 4.6, 3.2, pal.boots);
                         }});
    }
    // Arms swing against the legs; the hands carry what the character holds.
    for (int side = -1; side <= 1; side += 2) {
        // The sign is opposite to the leg's: at walk frame 2 the right foot is 9 forward and the
        // right hand 8 back. In idle, sway moves the two hands apart, which tells frames 1 and 3
        // from each other although their breath is equal.
        const double fw = walk ? -8 * swing * side : 1.5 + 0.5 * breathe + 0.8 * sway * side;
        const double l = 12.5 * side;
        const QPointF s = v.at(l * 0.85, 0, shoulder), h = v.at(l, fw, shoulder - 19);
        const double d = v.depth(l, fw);
        parts.push_back({d, [=, &pal](QPainter& q) {
                             limb(q, s, h, 6, pal.arms);
                             blob(q, h, 3.4, 3.4, kind == Kind::Knight ? pal.metal : pal.skin);
                             if (side == 1) {
                                 // The weapon hand.
                                 const QPointF tip = v.at(l + 1, fw + 6, shoulder + 4);
                                 if (kind == Kind::Knight) {
                                     limb(q, h, v.at(l + 1, fw + 8, shoulder - 2), 2.6, pal.metal);
                                 } else if (kind == Kind::Rogue) {
                                     limb(q, h, v.at(l, fw + 7, shoulder - 25), 2.2, pal.metal);
                                 } else if (kind == Kind::Barbarian) {
                                     // An axe held up: a long haft, a broad blade at its head.
                                     limb(q, v.at(l + 1, fw - 2, shoulder - 24), tip, 2.6,
                                          col(0.45, 0.3, 0.18));
                                     QPainterPath blade;
                                     // The blade's two ends lie along the haft and its edge 8
                                     // further forward. Facing straight to or from the viewer,
                                     // these share one screen x, so the blade is seen edge-on as a
                                     // thin line.
                                     const QPointF a = v.at(l + 1, fw + 6, shoulder + 3);
                                     const QPointF b = v.at(l + 1, fw + 6, shoulder - 7);
                                     const QPointF out = v.at(l + 1, fw + 14, shoulder - 2);
                                     blade.moveTo(a);
                                     blade.quadTo(out + QPointF(0, -6), out);
                                     blade.quadTo(out + QPointF(0, 6), b);
                                     blade.closeSubpath();
                                     q.setPen(QPen(darker(pal.metal, 0.5), 1.4));
                                     q.setBrush(pal.metal);
                                     q.drawPath(blade);
                                     q.setPen(Qt::NoPen);
                                 }
                             } else if (kind == Kind::Knight) {
                                 // A shield on the left arm, its face outward.
                                 const QPointF c = v.at(l - 2, fw + 2, shoulder - 14);
                                 // The shield's face points sideways from the body, so its half
                                 // width is 10 in side views and 4 when the figure faces to or
                                 // from the viewer. The outline below is built in screen pixels
                                 // from c and turns only through this width.
                                 const double w = 4 + 6 * std::abs(v.rd);
                                 q.setPen(QPen(darker(pal.accent, 0.5), 1.6));
                                 q.setBrush(pal.accent);
                                 QPainterPath sh;
                                 sh.moveTo(c + QPointF(-w, -8));
                                 sh.lineTo(c + QPointF(w, -8));
                                 sh.quadTo(c + QPointF(w, 6), c + QPointF(0, 10));
                                 sh.quadTo(c + QPointF(-w, 6), c + QPointF(-w, -8));
                                 q.drawPath(sh);
                                 q.setPen(QPen(pal.trim, 1.8));
                                 q.drawLine(c + QPointF(0, -6), c + QPointF(0, 7));
                                 q.drawLine(c + QPointF(-w * 0.7, -2), c + QPointF(w * 0.7, -2));
                                 q.setPen(Qt::NoPen);
                             }
                         }});
    }
    // Things worn on the back: the ranger's bow and quiver, the rogue's cloak.
    if (kind == Kind::Ranger || kind == Kind::Rogue) {
        // Seven behind the body gives depth -7 in row 0, so this covers the torso and head when
        // the back is seen, and +7 in row 4, where the torso is painted over it.
        parts.push_back({v.depth(0, -7), [=, &pal](QPainter& q) {
                             if (kind == Kind::Ranger) {
                                 limb(q, v.at(-5, -6, shoulder + 4), v.at(5, -6, hip - 4), 3.2,
                                      col(0.45, 0.3, 0.16));
                                 limb(q, v.at(4, -7, shoulder + 6), v.at(2, -7, hip + 2), 5,
                                      pal.trim);
                             } else {
                                 QPainterPath cl;
                                 cl.moveTo(v.at(-9, -5, shoulder + 1));
                                 cl.lineTo(v.at(9, -5, shoulder + 1));
                                 cl.lineTo(v.at(12, -6, hip - 12));
                                 cl.lineTo(v.at(-12, -6, hip - 12));
                                 cl.closeSubpath();
                                 q.setPen(QPen(darker(pal.body, 0.5), 1.6));
                                 q.setBrush(darker(pal.body, 0.8));
                                 q.drawPath(cl);
                                 q.setPen(Qt::NoPen);
                             }
                         }});
    }
    // Torso, belt and trim.
    parts.push_back(
        {v.depth(0, 0), [=, &pal](QPainter& q) {
             const QPointF c = v.at(0, 0, (hip + shoulder) / 2);
             // The extra 3 carries the torso past the hip and shoulder lines, so it overlaps the
             // ends of the limbs. With the hip at 30 and the shoulder at 50, h is 13.
             const double h = (shoulder - hip) / 2 + 3;
             q.setPen(QPen(darker(pal.body, 0.5), 1.6));
             q.setBrush(pal.body);
             q.drawRoundedRect(QRectF(c.x() - wide, c.y() - h, 2 * wide, 2 * h), 6, 6);
             shine(q, c + QPointF(-wide * 0.3, -h * 0.5), wide * 0.4, h * 0.3, pal.body);
             q.setBrush(pal.trim);
             q.drawRect(QRectF(c.x() - wide, c.y() + h * 0.45, 2 * wide, 3.5));
             if (kind == Kind::Barbarian) {
                 // A fur mantle over the shoulders.
                 blob(q, v.at(0, 0, shoulder + 1), wide + 4, 5.5, pal.trim);
             }
             if (kind == Kind::Rogue) {
                 q.setBrush(pal.accent);
                 q.drawRoundedRect(QRectF(c.x() - wide * 0.9, c.y() - h - 1, 1.8 * wide, 5), 2, 2);
             }
         }});
    // Head, hair or headgear, and the face when it is seen.
    parts.push_back(
        {v.depth(0, 0) - 0.5, [=, &pal](QPainter& q) {
             // The depth is 0.5 less than the torso's in every facing, so the head is painted
             // after the torso. Inside this function the order of the calls decides: skull, hair
             // or hood, face, then headgear.
             const QPointF c = v.at(0, 0, head_z);
             const bool hooded = kind == Kind::Rogue;
             const bool helmet = kind == Kind::Knight;
             const QColor skin = pal.skin;
             blob(q, c, 10, 10, helmet ? pal.metal : hooded ? pal.body : skin);
             // Points on the front of the head, 8.5 forward of its centre. Turning the figure
             // slides them along: 8.5 px to the right in row 2, and in row 4 centred but 2.55 px
             // lower through the tilt.
             auto face_point = [&](double l, double z) { return v.at(l, 8.5, head_z + z); };
             // Hair or hood covers the back and the top.
             if (!helmet) {
                 const QColor cover = hooded ? pal.body : pal.hair;
                 q.setBrush(cover);
                 q.setPen(Qt::NoPen);
                 const QPointF back = v.at(0, -3, head_z + 2);
                 q.drawEllipse(back, 9.2, 8.5);
                 q.drawEllipse(c + QPointF(0, -4), 9.0, 5.5);
             }
             // True for every row but 0: the sideways test covers the side and diagonal views, and
             // toward adds row 4, where fx is practically 0.
             if (toward || std::abs(v.fx) > 0.5) {
                 // The face: skin, eyes on the side that is seen.
                 if (!helmet) {
                     q.setBrush(skin);
                     q.drawEllipse(face_point(0, -1), 6.5 * (0.35 + 0.65 * std::abs(v.fd)) + 2,
                                   6.2);
                 }
                 for (int side = -1; side <= 1; side += 2) {
                     const double l = 3.6 * side;
                     const double dd = v.depth(l, 8.5);
                     // Drops eyes on the far side of the head. In row 2 the right eye has depth
                     // -3.6 and stays while the left has 3.6 and goes; in row 1 both are beyond
                     // 1.5, so the cheek shows without eyes.
                     if (dd > 1.5) continue;
                     if (helmet) continue;
                     q.setBrush(col(0.15, 0.1, 0.08));
                     q.drawEllipse(face_point(l, 0), 1.4, 1.7);
                 }
                 if (!helmet && kind == Kind::Barbarian) {
                     q.setBrush(pal.hair);
                     q.drawEllipse(face_point(0, -6), 5.5, 3);
                 }
             }
             if (helmet) {
                 // Visor slit and a plume.
                 if (toward || std::abs(v.fx) > 0.5) {
                     q.setPen(QPen(col(0.15, 0.17, 0.22), 2.2, Qt::SolidLine, Qt::RoundCap));
                     q.drawLine(face_point(-4, 0), face_point(4, 0));
                     q.setPen(Qt::NoPen);
                 }
                 shine(q, c + QPointF(-3, -4), 4, 3, pal.metal);
                 blob(q, v.at(0, -3, head_z + 12), 3.5, 5.5, pal.accent);
             }
             if (kind == Kind::Ranger) {
                 // A brimmed hat with a feather.
                 blob(q, v.at(0, 0, head_z + 6), 13, 4.2, pal.trim);
                 blob(q, v.at(0, -1, head_z + 10), 7.5, 5, pal.trim);
                 limb(q, v.at(5, -3, head_z + 10), v.at(9, -6, head_z + 17), 2.4, pal.accent);
             }
             if (kind == Kind::Barbarian) {
                 // A steel cap with horns.
                 blob(q, v.at(0, 0, head_z + 5), 10, 5.5, pal.metal);
                 for (int side = -1; side <= 1; side += 2) {
                     const QPointF base = v.at(8 * side, 0, head_z + 6);
                     const QPointF tip = v.at(14 * side, 2, head_z + 15);
                     limb(q, base, tip, 3.4, pal.accent);
                 }
             }
             if (hooded) {
                 // The hood's point hangs behind.
                 blob(q, v.at(0, -7, head_z + 3), 4, 4, darker(pal.body, 0.85));
             }
         }});
    // Farthest first.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Part& a, const Part& b) { return a.depth > b.depth; });
    // The sort is stable so that equal depths keep the order in which parts were added. In row 0
    // of the idle sheet the legs and torso all have depth 0, and the legs must still go under the
    // torso.
    for (const Part& part : parts)
        part.draw(p);
}

// An unmatched name, not just "knight", gives the knight, and the comparison is case-sensitive. A
// new character needs a line here as well as a Kind and a palette.
Kind kind_of(const QString& name) {
    if (name == "rogue") return Kind::Rogue;
    if (name == "ranger") return Kind::Ranger;
    if (name == "barbarian") return Kind::Barbarian;
    return Kind::Knight;
}

}  // namespace

// The sheet is 1024 px square. The name chooses only the figure; the caller decides where the
// returned image is stored.
QImage SheetArt::make(const QString& name, bool walk) {
    QImage img(FRAME * 8, FRAME * 8, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Kind kind = kind_of(name);
    for (int row = 0; row < 8; ++row) {
        for (int frame = 0; frame < 8; ++frame) {
            p.save();
            p.translate(frame * FRAME, row * FRAME);
            // Set after the move and before the scaling, so it covers exactly one cell, such as x
            // 384 to 511 and y 256 to 383 for row 2, frame 3. It stops long parts from reaching
            // into the neighbouring frame.
            p.setClipRect(QRect(0, 0, FRAME, FRAME));
            // Drawn a little smaller about the feet: about 70 px from boots to headgear.
            p.translate(FEET_X, FEET_Y);
            // Between the two moves this keeps (64, 111) fixed and shrinks the rest towards it: a
            // point 62 above the feet ends up 54.56 above them.
            p.scale(0.88, 0.88);
            p.translate(-FEET_X, -FEET_Y);
            figure(p, kind, row, frame, walk);
            // Drops this cell's moves, scale and clip; without it they would add up from one frame
            // to the next.
            p.restore();
        }
    }
    p.end();
    // Painting is finished before the pixels are converted. Unlike the premultiplied format, this
    // one can hold a colour in a fully transparent pixel.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    paint::bleed(out);
    return out;
}

}  // namespace tavu
