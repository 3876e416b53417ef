/*
 * Builds the expedition scene in the constructor and wires its two halves together. The HUD is
 * handled as a plain Node, and the links are looked up at run time from signature text through
 * Qt's meta-object system.
 */
#include "expedition/expedition.hpp"

#include "engine/scene_tree.hpp"
#include "expedition/exp_view.hpp"

#include <QMetaMethod>

namespace tavu {

namespace {

int index_of_signal(const QObject* o, const char* signature) {
    // Normalizing drops spaces and const references but adds no namespace, so a signature still
    // has to spell tavu::Cell in full.
    return o->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signature));
}

int index_of_method(const QObject* o, const char* signature) {
    return o->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature));
}

// One connection by signature, when both ends exist.
bool join(QObject* from, const char* signal, QObject* to, const char* method) {
    const int s = index_of_signal(from, signal);
    const int m = index_of_method(to, method);
    // Qt answers -1 for an unknown signature. The false returned here counts as 0 in connect_hud's
    // sum, while a made connection counts as 1.
    if (s < 0 || m < 0) return false;
    return bool(QObject::connect(from, from->metaObject()->method(s), to, to->metaObject()->method(m)));
}

}  // namespace

Expedition::Expedition(const QString& name) : Node(name) {
    view = new ExpeditionView();
    add_child(view);
    if (Node* h = SceneTree::instantiate(HUD_SCENE)) {
        hud = h;
        add_child(h);
        connect_hud(h, view);
    }
}

int Expedition::connect_hud(Node* h, ExpeditionView* v) {
    if (!h || !v) return 0;
    int n = 0;
    n += join(v, "cell_long_pressed(tavu::Cell,QPointF)", h, "show_cell_menu(tavu::Cell,QPointF)");
    n += join(h, "draw_requested()", v, "begin_draw()");
    n += join(h, "focus_requested(tavu::Cell)", v, "focus_cell(tavu::Cell)");
    n += join(h, "move_requested(tavu::Cell)", v, "request_move(tavu::Cell)");
    n += join(v, "player_tapped(qint64,QPointF)", h, "show_player_menu(qint64,QPointF)");
    n += join(v, "player_long_pressed(qint64,QPointF)", h, "show_player_menu(qint64,QPointF)");
    return n;
}

}  // namespace tavu
