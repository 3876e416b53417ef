#pragma once

#include "draw_list.hpp"
#include "types.hpp"

#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace tavu {

enum Side { SIDE_LEFT = 0, SIDE_TOP = 1, SIDE_RIGHT = 2, SIDE_BOTTOM = 3 };
enum Corner {
    CORNER_TOP_LEFT = 0,
    CORNER_TOP_RIGHT = 1,
    CORNER_BOTTOM_RIGHT = 2,
    CORNER_BOTTOM_LEFT = 3
};

// Draws the background of a control into a rectangle and tells how far its content keeps
// from the edges. Boxes are saved with themes by their type name and their parameters.
class StyleBox {
  public:
    virtual ~StyleBox() = default;
    virtual QString type_name() const = 0;
    virtual void draw(DrawList& list, const QRectF& rect) const = 0;
    virtual std::shared_ptr<StyleBox> duplicate() const = 0;
    // A part of the drawn rect that the box surely covers with opaque pixels; empty if none.
    virtual QRectF opaque_rect(const QRectF&) const { return {}; }

    // Parameters beyond the content margins.
    virtual QJsonObject save_params() const { return {}; }
    virtual void load_params(const QJsonObject&) {}

    double content_margin[4] = {0, 0, 0, 0};
    double margin(Side s) const { return content_margin[s]; }
    void set_content_margin_all(double m) {
        for (double& v : content_margin)
            v = m;
    }
    QSizeF minimum_size() const {
        return {content_margin[SIDE_LEFT] + content_margin[SIDE_RIGHT],
                content_margin[SIDE_TOP] + content_margin[SIDE_BOTTOM]};
    }
    QRectF content_rect(const QRectF& r) const {
        return r.adjusted(content_margin[SIDE_LEFT], content_margin[SIDE_TOP],
                          -content_margin[SIDE_RIGHT], -content_margin[SIDE_BOTTOM]);
    }

    QJsonObject save() const;
    // Nothing for an unknown type name.
    static std::shared_ptr<StyleBox> load(const QJsonObject& o);
    bool equals(const StyleBox& o) const;

    using Factory = std::function<std::shared_ptr<StyleBox>()>;
    // Boxes defined outside the engine register themselves so themes can hold them.
    static void register_type(const QString& name, Factory make);
};

using StyleBoxRef = std::shared_ptr<StyleBox>;

class StyleBoxEmpty : public StyleBox {
  public:
    QString type_name() const override { return "StyleBoxEmpty"; }
    void draw(DrawList&, const QRectF&) const override {}
    StyleBoxRef duplicate() const override { return std::make_shared<StyleBoxEmpty>(*this); }
};

// A filled rounded rectangle with per-side borders and an optional soft shadow.
class StyleBoxFlat : public StyleBox {
  public:
    QString type_name() const override { return "StyleBoxFlat"; }
    void draw(DrawList& list, const QRectF& rect) const override;
    StyleBoxRef duplicate() const override { return std::make_shared<StyleBoxFlat>(*this); }
    QRectF opaque_rect(const QRectF& rect) const override;
    QJsonObject save_params() const override;
    void load_params(const QJsonObject& o) override;

    Color bg_color{0.6f, 0.6f, 0.6f, 1.0f};
    bool draw_center = true;
    Color border_color{0.8f, 0.8f, 0.8f, 1.0f};
    double border_width[4] = {0, 0, 0, 0};
    double corner_radius[4] = {0, 0, 0, 0};
    int corner_detail = 8;
    bool anti_aliasing = true;
    double anti_aliasing_size = 1.0;
    Color shadow_color{0, 0, 0, 0.6f};
    double shadow_size = 0;
    QPointF shadow_offset;

    void set_border_width_all(double w) {
        for (double& v : border_width)
            v = w;
    }
    void set_corner_radius_all(double r) {
        for (double& v : corner_radius)
            v = r;
    }

  private:
    // Everything above that shapes the drawing (QPointF's == is fuzzy: the offset is kept as
    // two numbers).
    struct Params {
        Color bg, border, shadow;
        double border_width[4], corner_radius[4], aa_size, shadow_size, shadow_x, shadow_y;
        int corner_detail;
        bool draw_center, aa;
        bool operator==(const Params&) const = default;
    };
    Params _params() const;
    void _tessellate(DrawList& list, const QRectF& rect) const;
    // The last few shapes drawn, at the origin: a panel draws the same box at the same size
    // for every card of a list, and rounded corners are costly to work out.
    struct Shape {
        bool kept = false;
        QSizeF size;
        Params params{};
        std::vector<Vertex> verts;
        std::vector<std::uint32_t> idx;
    };
    mutable std::array<Shape, 3> _shapes{};
    mutable int _next_shape = 0;
};

// A horizontal or vertical line through the middle of the rectangle.
class StyleBoxLine : public StyleBox {
  public:
    QString type_name() const override { return "StyleBoxLine"; }
    void draw(DrawList& list, const QRectF& rect) const override;
    StyleBoxRef duplicate() const override { return std::make_shared<StyleBoxLine>(*this); }
    QJsonObject save_params() const override;
    void load_params(const QJsonObject& o) override;

    Color color{0, 0, 0, 1};
    double thickness = 1;
    bool vertical = false;
};

// Colours and vectors in the theme's JSON form.
QJsonValue to_json(const Color& c);
Color color_from_json(const QJsonValue& v, const Color& fallback = {});

}  // namespace tavu
