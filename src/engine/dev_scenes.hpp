#pragma once
// Developer scenes: scene roots registered under a bare name ("KitDemo"), which
// `tavu --scene=NAME` starts instead of the home scene in developer builds. The game's own
// scenes are registered under paths ("scenes/Main") and are not among them.

#include "scene_tree.hpp"

#include <QStringList>

#include <optional>

namespace tavu::DevScenes {

// Registers the scene with the tree, and the options it implies: the session reads them as if
// they followed the command line's own (a gallery that must never touch the player's save).
void add(const QString& name, SceneTree::Factory make, const QStringList& implied = {});
// Registered bare names, sorted.
QStringList names();
QStringList implied_options(const QString& name);

// The scene that "--scene=NAME" among the arguments asks for (the last one wins), or
// `fallback` without one. An unknown name prints "unknown scene: NAME" and the known names to
// the error output and gives nothing.
std::optional<QString> choose(const QStringList& args, const QString& fallback);

}  // namespace tavu::DevScenes
