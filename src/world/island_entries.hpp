#pragma once
// The drawn things of the island view besides the terrain and the avatar: one entry per shown
// resource node or building (sprite, status bubble, water rings or magenta footprint, a burning
// campfire), the clouds over locked regions, the mist over locked land, the placement ghost
// and the highlight. The view decides what gets drawn; these classes only draw it.

#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"

#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace tavu {

class CampfireFx;
class IslandAmbience;

// The diamond outline of a footprint of w by h cells whose top cell's centre is `top_center`:
// top, right, bottom and left corners.
std::array<QPointF, 4> footprint_polygon(const QPointF& top_center, QSize size);

// A status sign over an entry: "ready" (green check), "warn" or "done" (orange check).
class Bubble : public Node2D {
    Q_OBJECT
  public:
    explicit Bubble(const QString& name = "Bubble");
    QString kind = "ready";
    QPointF base;
    double t = 0;
    void _process(double delta) override;
    void _draw() override;
};

class ObjEntry : public Node2D {
    Q_OBJECT
  public:
    explicit ObjEntry(const QString& name = {});

    QString sig;
    Cell cell;
    QSize footprint{1, 1};
    double lift = 0;
    QPointF center_off, top_local;
    Sprite2D* sprite = nullptr;
    Ref<Bubble> bubble;
    bool ripple = false;
    bool placeholder = false;
    double t = 0;
    Ref<CampfireFx> fire;

    void configure(const QString& sprite_id, const Color& tint, const QString& bubble_kind,
                   bool ripple_look);
    void set_fire(bool burning, IslandAmbience* ambience);
    // The scale of a sprite drawn over this footprint.
    double scale_for(const QString& sprite_id) const;
    // Whether a screen point lies on what the entry draws: its picture's opaque pixels, its
    // status sign, the water rings, or the stand-in footprint.
    bool hit(const QPointF& screen) const;
    // What the entry draws, as a rectangle in screen units; empty when it draws nothing.
    QRectF screen_rect() const;

    void _process(double delta) override;
    void _draw() override;
};

class Cloud : public Sprite2D {
    Q_OBJECT
  public:
    static constexpr double ALPHA = 0.6;
    static constexpr double ALPHA_UNDER_UI = 0.18;

    explicit Cloud(const QString& name = "Cloud");
    QPointF base;
    double phase = 0;
    double speed = 0.1;
    double amp = 80;
    double opacity = 0;
    bool dying = false;

    void fade_out() { dying = true; }
    // The opacity the cloud heads for now.
    double target() const;
    // The cloud's picture on the screen, in screen units.
    QRectF screen_rect() const;
    void _process(double delta) override;
};

class Mist : public Node2D {
    Q_OBJECT
  public:
    struct Puff {
        QPointF point;
        double phase = 0;
        double scale = 1;
    };
    explicit Mist(const QString& name = "Mist");
    std::vector<Puff> puffs;
    double t = 0;
    void set_puffs(std::vector<Puff> list);
    void _process(double delta) override;
    void _draw() override;
};

// The placement preview: the building's footprint outline and its picture.
class Ghost : public Node2D {
    Q_OBJECT
  public:
    explicit Ghost(const QString& name = "Ghost");
    QSize size{1, 1};
    bool ok = false;
    Sprite2D* sprite = nullptr;
    std::array<QPointF, 4> poly{};
    void set_picture(const QString& sprite_id);
    void set_ok(bool valid);
    void _draw() override;
};

class Highlight : public Node2D {
    Q_OBJECT
  public:
    explicit Highlight(const QString& name = "Highlight");
    std::vector<Cell> cells;
    Color color;
    double t = 0;
    // Where each highlighted cell's top is, in the view.
    std::function<QPointF(Cell)> top_of;
    void set_cells(const std::vector<Cell>& list, const Color& c);
    void _process(double delta) override;
    void _draw() override;
};

}  // namespace tavu
