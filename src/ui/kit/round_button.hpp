#pragma once
// The circular, raised, toy-like button of every round action in the game: an icon or a drawn
// glyph on a tone-coloured face, an optional caption on a dark plate under the circle, hover
// and pressed looks, and a touch area of at least 72 × 72.

#include "engine/controls.hpp"

namespace tavu {

class RoundButton : public Button {
    Q_OBJECT
  public:
    static constexpr double MIN_HIT = 72.0;
    static constexpr double RIM = 4.0;

    RoundButton();

    int px = 88;
    QString tone = "primary";
    QString icon_name;
    QString caption;
    QString glyph() const { return _glyph; }
    // "x", "+", "-", "back" or "play"; any non-empty value hides the icon.
    void set_glyph(const QString& g);

    void setup(const QString& icon, const QString& caption_text, int size = 88,
               const QString& tone_word = "primary");
    void set_caption(const QString& text);
    void set_icon_name(const QString& name);
    void set_tone(const QString& tone_word);

    // Moves the caption and its plate sideways under the circle, so that a button by the
    // screen's edge or beside another keeps its caption whole.
    double caption_shift() const { return _caption_shift; }
    void set_caption_shift(double dx);
    // The caption's plate in the button's own units.
    QRectF caption_plate_rect() const;

    QPointF circle_center() const;
    // The square around the drawn circle, in screen units.
    QRectF circle_global_rect() const;
    TextureRect* icon_picture() const { return _icon; }
    Label* caption_label() const { return _caption; }

    QSizeF _get_minimum_size() const override { return _fit; }
    void _draw() override;

  private:
    double _depth() const { return std::max(3.0, 0.06 * px); }
    double _sink() const { return is_held() ? _depth() - 2 : 0.0; }
    void _refit();
    void _relayout();
    void _draw_glyph(const QPointF& fc, double fr);

    TextureRect* _icon = nullptr;
    Label* _caption = nullptr;
    QString _glyph;
    QSizeF _fit{MIN_HIT, MIN_HIT};
    QSizeF _caption_size;
    double _caption_shift = 0;
};

}  // namespace tavu
