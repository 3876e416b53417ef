#pragma once
// Icons the world draws (the task badge, reward chips) come through one function, so the world
// needs nothing of the interface's icon set: the program plugs the set in at start-up, and until
// then a drawn disc stands in for every icon.

#include "engine/texture.hpp"

#include <QString>

#include <functional>

namespace tavu::WorldIcons {

// An icon or item picture by its id, drawn for about `size` px.
using Source = std::function<TextureRef(const QString& id, int size)>;

void set_source(Source source);
// The source's picture, else the placeholder.
TextureRef get(const QString& id, int size);
TextureRef placeholder();

}  // namespace tavu::WorldIcons
