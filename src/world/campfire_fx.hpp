#pragma once
// The drawn fire of a built campfire: smoke, flames, sparks, a glow on the ground and a light
// that grow stronger as the daylight fades. Off screen it stops its work and its light.

#include "engine/canvas_item.hpp"

namespace tavu {

class IslandAmbience;

class CampfireFx : public Node2D {
    Q_OBJECT
  public:
    explicit CampfireFx(const QString& name = "Campfire");

    Ref<IslandAmbience> ambience;
    double t = 0;
    PointLight2D* light = nullptr;
    Sprite2D* glow = nullptr;
    // The smoke, flames and sparks, drawn over the glow.
    Node2D* fire = nullptr;
    VisibleOnScreenNotifier2D* watch = nullptr;
    bool on_screen = false;

    static TextureRef glow_texture();
    // The night factor the fire burns with: 1 less the ambience's daylight (0 without one).
    double night() const;

    void _ready() override;
    void _process(double delta) override;

  private:
    void _draw_fire(CanvasItem& to);
};

}  // namespace tavu
