#include "ui/last_press.hpp"

#include "engine/input.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"

namespace tavu {

LastPress::LastPress() : Node("LastPress") {
    set_process_mode(ProcessMode::Always);
    set_process_input(true);
}

void LastPress::ensure(SceneTree* tree) {
    if (!tree) return;
    Viewport* root = tree->root();
    if (root->find_child("LastPress", false)) return;
    // Made when it is added: the caller may be inside a notification of the root's children,
    // and a recorder made for a tree that goes first would belong to nobody.
    tree->call_deferred([root] {
        if (!root->find_child("LastPress", false)) root->add_child(new LastPress());
    });
}

PressNotice* LastPress::notice() {
    static PressNotice n;
    return &n;
}

void LastPress::_input(InputEvent& ev) {
    if (ev.type == InputEvent::Type::Touch && ev.pressed) emit notice()->pressed(ev.position);
}

}  // namespace tavu
