#pragma once
// A layer's emblem on a cream disc: a compass for the present, a lantern for the past, an eye
// for the underground, a shell for the sea, in the layer's colour, with an optional progress
// arc inside the edge. Lit shows it active, dim shows it out of reach.

#include "engine/control.hpp"

namespace tavu {

class ExpHudGlyph : public Control {
    Q_OBJECT
  public:
    static constexpr Color OTHER = Color::rgb(0x8a7a63);
    static constexpr Color SAND = Color::rgb(0xb9a98e);
    static constexpr Color LINE = Color::rgb(0x4a3320);
    static constexpr Color LIGHT = Color::rgb(0xfff1a8);

    ExpHudGlyph();
    static ExpHudGlyph* make(const QString& layer, int px = 40);

    QString layer() const { return _layer; }
    void set_layer(const QString& layer);
    // Below 0 no arc; the default.
    double ring() const { return _ring; }
    void set_ring(double v);
    bool lit() const { return _lit; }
    void set_lit(bool on);
    bool dim() const { return _dim; }
    void set_dim(bool on);

    // The colour the emblem is drawn in now.
    Color base() const;

    void _draw() override;

  private:
    void _compass(QPointF c, double s, const Color& col);
    void _lantern(QPointF c, double s, const Color& col);
    void _eye(QPointF c, double s, const Color& col);
    void _shell(QPointF c, double s, const Color& col);

    QString _layer;
    double _ring = -1;
    bool _lit = false, _dim = false;
};

}  // namespace tavu
