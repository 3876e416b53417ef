#pragma once
// What the toasts on screen say, for the home fixtures.

#include <QStringList>

#include "engine/controls.hpp"
#include "ui/kit/toast.hpp"

namespace tavu::test {

inline void collect_labels(Node* n, QStringList& out) {
    if (auto* l = qobject_cast<Label*>(n)) out << l->text();
    for (Node* c : n->children())
        collect_labels(c, out);
}

// The texts of the toasts still shown, oldest first; those on their way out are left out.
inline QStringList toast_texts() {
    QStringList out;
    if (!Toast::instance()) return out;
    for (Node* p : Toast::instance()->column()->children()) {
        if (!p->is_queued_for_deletion()) collect_labels(p, out);
    }
    return out;
}

}  // namespace tavu::test
