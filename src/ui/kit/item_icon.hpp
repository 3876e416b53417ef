#pragma once
// The one way the interface shows a thing of the game data by its id (an item, a building kind
// or a resource node kind): its item picture, a UI icon for the currency-like ids, the world
// sprite of a building or node, and, when none exists, a coloured letter tile.

#include "engine/control.hpp"
#include "engine/texture.hpp"

namespace tavu {

// The world's look rules as item icons need them. The world view plugs its sprite catalogue
// in; until it does, nothing is answered and buildings and nodes show their letter tiles.
class ItemSprites {
  public:
    virtual ~ItemSprites() = default;
    // The sprite of a completed, undamaged building of the kind (a farm plot empty), or "".
    virtual QString building_sprite(const QString& kind) = 0;
    // The sprite of a plain node of the kind at cell 0, variant 0, or "".
    virtual QString node_sprite(const QString& kind) = 0;
    virtual TextureRef sprite_texture(const QString& sprite_id) = 0;
};

class ItemIcon : public Control {
    Q_OBJECT
  public:
    // Item pictures are scaled down to this once, smoothly, so small icons don't shimmer.
    static constexpr int PICTURE_PX = 96;

    explicit ItemIcon(const QString& id = {});
    static ItemIcon* make(const QString& id, int size = 48);

    QString item_id() const { return _item; }
    void set_item_id(const QString& id);
    // The picture shown, or nothing while the letter tile is drawn.
    TextureRef picture() const { return _picture; }

    static TextureRef texture_for(const QString& id);
    static bool has_real(const QString& id) { return texture_for(id) != nullptr; }
    static QString sprite_id_for(const QString& id);
    static Color color_for(const QString& id);
    static QString letters_for(const QString& id);
    static void reload();
    static size_t cache_size();
    static void set_sprites(ItemSprites* sprites);

    void _draw() override;

  private:
    QString _item;
    TextureRef _picture;
};

}  // namespace tavu
