/*
 * Keeps a developer scene in two places: its factory goes into SceneTree's registry, its implied
 * options into a local table under the same name. Listing and choosing filter the tree's scenes by
 * the absence of a slash.
 */
#include "dev_scenes.hpp"

#include <QHash>

#include <cstdio>

namespace tavu::DevScenes {

namespace {

// Built on first use, so add() also works during static initialisation.
QHash<QString, QStringList>& implied_table() {
    static QHash<QString, QStringList> t;
    return t;
}

}  // namespace

void add(const QString& name, SceneTree::Factory make, const QStringList& implied) {
    SceneTree::register_scene(name, std::move(make));
    implied_table().insert(name, implied);
}

QStringList names() {
    QStringList out;
    for (const QString& n : SceneTree::scene_names()) {
        if (!n.contains('/')) out.append(n);
    }
    return out;
}

QStringList implied_options(const QString& name) {
    return implied_table().value(name);
}

std::optional<QString> choose(const QStringList& args, const QString& fallback) {
    static const QString opt = "--scene=";
    QString wanted;
    bool asked = false;
    for (const QString& a : args) {
        if (a.startsWith(opt)) {
            // A bare "--scene=" asks for an empty name, so the fallback no longer applies.
            wanted = a.mid(opt.size());
            asked = true;
        }
    }
    if (!asked) return fallback;
    if (!wanted.contains('/') && SceneTree::has_scene(wanted)) return wanted;
    std::fprintf(stderr, "unknown scene: %s\nknown scenes: %s\n", qUtf8Printable(wanted),
                 qUtf8Printable(names().join(", ")));
    std::fflush(stderr);
    return std::nullopt;
}

}  // namespace tavu::DevScenes
