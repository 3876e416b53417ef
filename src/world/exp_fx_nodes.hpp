#pragma once
// The animated members of the effects kit: a particle burst and small effect nodes that the
// expedition map view and the avatar node configure through their fields, add to a parent and
// leave alone. Each keeps its own clock `_t`; timed ones free themselves at the end of their
// life, untimed ones live until their owner frees them.

#include "engine/canvas_item.hpp"
#include "engine/controls.hpp"
#include "engine/particles.hpp"

#include <functional>

namespace tavu::ExpFx {

// A one-shot burst of `count` untextured particles spraying upwards from `pos`, freed 0.4 s
// after their life.
CpuParticles2D* burst(Node* parent, const QPointF& pos, const Color& col, int count, double up,
                      double grav, double life = 0.9);

// An additive sprite that pulses; the user sets its texture and offset.
class Glow : public Sprite2D {
    Q_OBJECT
  public:
    explicit Glow(const QString& name = {});
    double phase = 0.0;
    double base_scale = 1.0;
    double _t = 0;
    void _process(double delta) override;

  protected:
    void _enter_tree() override;
};

// Walks towards `target`, jumping when far; its `body` rides `lift` above it.
class Mover : public Node2D {
    Q_OBJECT
  public:
    explicit Mover(const QString& name = {});
    QPointF target;
    double speed = 72.0;
    double bob = 0.0;
    Ref<Node2D> body;
    QPointF last_dir;
    double lift = 0.0;
    std::function<double(const QPointF&)> lift_fn;
    double _t = 0;
    QPointF top() const { return position() - QPointF(0, lift); }
    void _process(double delta) override;

  private:
    bool _lifted = false;
};

// A speech or emote bubble standing above its origin.
class Bubble : public Node2D {
    Q_OBJECT
  public:
    static constexpr int MAX_CHARS = 140;
    explicit Bubble(const QString& name = {});
    QString text;
    Color tint{1, 1, 1, 0.95f};
    bool parrot = false;
    bool garbled = false;
    QString icon;
    double life = 3.0;
    double _t = 0;
    QSizeF box{60, 34};
    void setup();
    void _process(double delta) override;
    void _draw() override;
};

class Ping : public Node2D {
    Q_OBJECT
  public:
    explicit Ping(const QString& name = {});
    Color color{1, 1, 0};
    double life = 5.0;
    double _t = 0;
    void _process(double delta) override;
    void _draw() override;
};

class Ripple : public Node2D {
    Q_OBJECT
  public:
    explicit Ripple(const QString& name = {});
    Color color{0.9f, 0.97f, 1.0f, 0.85f};
    double life = 1.2;
    double _t = 0;
    void _process(double delta) override;
    void _draw() override;
};

// A label that pops, rises and fades; `start` after it is placed and added.
class FloatText : public Label {
    Q_OBJECT
  public:
    explicit FloatText(const QString& name = {});
    void start(const QString& text, const Color& color, int size, double rise, double life);
};

class Plume : public Node2D {
    Q_OBJECT
  public:
    explicit Plume(const QString& name = {});
    Color color{1, 0, 0};
    double life = 10.0;
    double _t = 0;
    CpuParticles2D* parts = nullptr;
    static TextureRef soft_tex();
    void _ready() override;
    void _process(double delta) override;
    void _draw() override;
};

class Lob : public Node2D {
    Q_OBJECT
  public:
    explicit Lob(const QString& name = {});
    QPointF from, to;
    QString kind = "coconut";
    double dur = 0.55;
    double height = 90.0;
    std::function<void()> on_land;
    double _t = 0;
    void _process(double delta) override;
    void _draw() override;

  protected:
    void _enter_tree() override;

  private:
    bool _landed = false;
};

class Swirl : public Node2D {
    Q_OBJECT
  public:
    explicit Swirl(const QString& name = {});
    double _t = 0;
    void _process(double delta) override;
    void _draw() override;
};

class Whoosh : public Node2D {
    Q_OBJECT
  public:
    explicit Whoosh(const QString& name = {});
    QPointF dir{1, 0};
    double life = 0.6;
    double _t = 0;
    void _process(double delta) override;
    void _draw() override;
};

class Cone : public Node2D {
    Q_OBJECT
  public:
    explicit Cone(const QString& name = {});
    QPointF base;
    double half_w = 190.0;
    double _t = 0;
    CpuParticles2D* smoke = nullptr;
    void _ready() override;
    void _process(double delta) override;
    void _draw() override;
};

}  // namespace tavu::ExpFx
