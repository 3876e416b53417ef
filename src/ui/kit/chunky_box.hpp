#pragma once

#include "engine/style_box.hpp"

namespace tavu {

// The raised face of tone buttons: a darker slab under a lighter rounded face, a soft drop
// shadow, a white gloss band, and a sink for the pressed look.
class ChunkyBox : public StyleBox {
  public:
    ChunkyBox();
    ChunkyBox(const ChunkyBox& o);
    ChunkyBox& operator=(const ChunkyBox&) = delete;

    Color face = Color::rgb(0x1FB5A5);
    Color edge = Color::rgb(0x12877B);
    int depth = 6;
    int sink = 0;
    int radius = 999;
    int outline = 2;
    double gloss = 0.22;
    double shadow = 0.18;
    double outline_dark = 0.18;

    static std::shared_ptr<ChunkyBox> make(const Color& face, const Color& edge, int depth = 6,
                                           int sink = 0, double h_margin = 22, double v_margin = 10,
                                           int radius = 999);

    QString type_name() const override { return "ChunkyBox"; }
    void draw(DrawList& list, const QRectF& rect) const override;
    StyleBoxRef duplicate() const override { return std::make_shared<ChunkyBox>(*this); }
    QJsonObject save_params() const override;
    void load_params(const QJsonObject& o) override;

    // Makes themes able to load saved chunky boxes.
    static void register_type();
    // How many times the drawing layers were rebuilt (they are kept while parameters stay).
    int layer_builds() const { return _builds; }

  private:
    struct Params {
        Color face, edge;
        int depth, sink, radius, outline;
        double gloss, shadow, outline_dark;
        bool operator==(const Params&) const = default;
    };
    Params _params() const;
    mutable bool _built = false;
    mutable Params _built_with{};
    mutable StyleBoxFlat _slab, _face, _gloss;
    mutable int _builds = 0;
};

}  // namespace tavu
