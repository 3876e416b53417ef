/*
 * Works out the free margins from the command line or from the device, then limits them, and keeps
 * controls anchored inside them. The option is parsed once per run and kept in a static until
 * reset. A fitted control follows the root viewport's size signal, which it can reach only once it
 * is in a tree.
 */
#include "ui/kit/safe_area.hpp"

#include <cmath>

#include "engine/control.hpp"
#include "engine/device.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/options.hpp"

namespace tavu {

namespace {

struct Override {
    // Kept apart from the values, so that a missing or malformed option is not parsed again.
    bool read = false;
    std::optional<SafeArea::Margins> values;
};

Override& the_override() {
    static Override o;
    return o;
}

const std::optional<SafeArea::Margins>& override_margins() {
    Override& o = the_override();
    if (o.read) return o.values;
    o.read = true;
    for (const QString& a : options::user_args()) {
        if (!a.startsWith("--safe-area=")) continue;
        // The prefix is 12 characters long; "--safe-area=40,0,40,20" gives left, top, right and
        // bottom in that order.
        const QStringList parts = a.mid(12).split(',');
        if (parts.size() != 4) return o.values;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const double d = parts[i].trimmed().toDouble(&ok);
            v[i] = ok && std::isfinite(d) ? d : 0.0;
        }
        o.values = SafeArea::Margins{v[0], v[1], v[2], v[3]};
        return o.values;
    }
    return o.values;
}

void apply(Control* c) {
    const SafeArea::Margins m = SafeArea::margins();
    c->set_anchors_preset(LayoutPreset::FullRect);
    // Right and bottom are negated because these offsets count from the parent's far edges.
    c->set_offsets(m.left, m.top, -m.right, -m.bottom);
}

}  // namespace

SafeArea::Margins SafeArea::margins() {
    Margins m{0, 0, 0, 0};
    SceneTree* tree = SceneTree::main();
    const Viewport* root = tree ? tree->root() : nullptr;
    if (const auto& o = override_margins()) {
        m = *o;
    } else if (Device::is_phone() && root) {
        const std::optional<QRect> safe = Device::safe_area();
        const QSize screen = Device::screen_size();
        const QSize window = root->window_size();
        if (safe && safe->width() > 0 && window.width() > 0) {
            // Turns pixels into view units: a view 1280 wide in a 2560 window gives 0.5, so an
            // inset of 100 becomes 50.
            const double k = root->visible_size().width() / window.width();
            m.left = safe->x() * k;
            m.top = safe->y() * k;
            m.right = (screen.width() - (safe->x() + safe->width())) * k;
            m.bottom = (screen.height() - (safe->y() + safe->height())) * k;
        }
    }
    // No side below the minimum, and none past the middle of the screen.
    const QSizeF vis = root ? root->visible_size() : QSizeF(Viewport::DESIGN_W, Viewport::DESIGN_H);
    auto hold = [](double v, double half) {
        // The inner max keeps the upper bound from dropping below MIN on a tiny view, since
        // std::clamp needs ordered bounds.
        return std::clamp(std::isfinite(v) ? v : 0.0, MIN, std::max(MIN, half));
    };
    m.left = hold(m.left, vis.width() / 2);
    m.right = hold(m.right, vis.width() / 2);
    m.top = hold(m.top, vis.height() / 2);
    m.bottom = hold(m.bottom, vis.height() / 2);
    return m;
}

void SafeArea::fit(Control* control) {
    if (!control) return;
    apply(control);
    auto hook = [control] {
        SceneTree* tree = control->tree();
        if (!tree) return;
        QObject::connect(tree->root(), &Viewport::size_changed, control,
                         [control] { apply(control); });
    };
    if (control->is_inside_tree()) {
        hook();
    } else {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(control, &Node::tree_entered, control, [once, hook, control] {
            // Disconnecting first keeps a later re-entry into the tree from adding a second size
            // connection.
            QObject::disconnect(*once);
            apply(control);
            hook();
        });
    }
}

void SafeArea::reset() {
    the_override() = Override{};
}

}  // namespace tavu
