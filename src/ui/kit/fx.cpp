/*
 * Runs short-lived effects that clean up after themselves. A reward flight takes its aim from
 * aim_point(), puts its pictures on the shared overlay layer, and gives each one a tween that pops
 * it out, curves it to the target, bumps the target and frees the picture. Confetti goes under the
 * caller's host instead and is freed when its particles finish.
 */
#include "ui/kit/fx.hpp"

#include <QRandomGenerator>

#include <cmath>

#include "engine/particles.hpp"
#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu {

namespace {

double rnd(double lo, double hi) {
    return lo + (hi - lo) * QRandomGenerator::global()->generateDouble();
}

// Quadratic curve from a to b, pulled towards c without touching it: t = 0.5 gives a/4 + c/2 +
// b/4.
QPointF bezier(const QPointF& a, const QPointF& c, const QPointF& b, double t) {
    const QPointF p = a + (c - a) * t, q = c + (b - c) * t;
    return p + (q - p) * t;
}

}  // namespace

CanvasLayer* Fx::layer() {
    SceneTree* tree = SceneTree::main();
    if (!tree) return nullptr;
    Viewport* root = tree->root();
    // Found again by name, so all flights share one layer, created at first use.
    if (auto* l = root->find_child_of<CanvasLayer>("FxLayer", false)) return l;
    auto* l = new CanvasLayer(LAYER, "FxLayer");
    root->add_child(l);
    return l;
}

// The control must not be null. Half an icon is taken off the centre because pictures are placed
// by their top-left: a centre at (200, 100) gives (178, 78). A round button aims at its circle,
// and a flight target without an icon node at its own middle.
QPointF Fx::aim_point(Control* control) {
    const QPointF half(ICON_PX / 2, ICON_PX / 2);
    if (auto* rb = qobject_cast<RoundButton*>(control)) {
        return rb->circle_global_rect().center() - half;
    }
    if (auto* t = dynamic_cast<FlightTarget*>(control)) {
        Control* aim = t->icon_node();
        return (aim ? aim : control)->global_rect().center() - half;
    }
    return control->global_rect().center() - half;
}

void Fx::fly_reward(const QPointF& from_screen, const QString& icon, Control* to_node, int n) {
    if (!to_node || !to_node->is_inside_tree()) return;
    CanvasLayer* fx = layer();
    if (!fx) return;
    // Even a count of 0 sends one icon, and 20 sends 8.
    n = std::clamp(n, 1, MAX_ICONS);
    const QPointF target = aim_point(to_node);
    const QPointF start = from_screen - QPointF(ICON_PX / 2, ICON_PX / 2);
    const bool ui_icon = UiKit::has_icon(icon);
    Ref<Control> aim_at(to_node);
    for (int i = 0; i < n; ++i) {
        Control* pic = ui_icon ? static_cast<Control*>(UiKit::icon(icon, int(ICON_PX)))
                               : ItemIcon::make(icon, int(ICON_PX));
        pic->set_name("Flight");
        pic->mouse_filter = MouseFilter::Ignore;
        pic->set_size(QSizeF(ICON_PX, ICON_PX));
        pic->set_pivot_offset(QPointF(ICON_PX / 2, ICON_PX / 2));
        QPointF dir(rnd(-1, 1), rnd(-1, 1));
        const double len = length(dir);
        // A direction too short to normalise becomes straight up, which avoids dividing by zero.
        dir = len > 1e-6 ? dir / len : QPointF(0, -1);
        const QPointF burst = start + dir * rnd(18, 46) + QPointF(0, -26);
        // The curve's middle is pulled 140 px above the midpoint and up to 120 px sideways, so
        // icons spread out on their way.
        const QPointF control = (burst + target) / 2 + QPointF(rnd(-120, 120), -140);
        pic->set_position(start);
        pic->set_scale(QPointF(0.4, 0.4));
        pic->set_alpha(0);
        fx->add_child(pic);

        Ref<Control> self(pic);
        const bool last = i == n - 1;
        // Steps run one after another, and parallel() joins a tweener to the step before it. The
        // pop takes 0.2 s and the flight 0.55 s, which together make ARRIVAL; icon 2 lands at 0.12
        // + 0.75 = 0.87 s. Changing a duration here means changing that constant too.
        Tween* tw = pic->create_tween();
        tw->tween_interval(STAGGER * i);
        tw->tween_property(pic, "alpha", 1.0, 0.05);
        tw->parallel()
            ->tween_property(pic, "position", burst, 0.2)
            .set_trans(Trans::Quad)
            .set_ease(Ease::Out);
        tw->parallel()
            ->tween_property(pic, "scale", QPointF(1.15, 1.15), 0.2)
            .set_trans(Trans::Back)
            .set_ease(Ease::Out);
        tw->tween_method(
              [self, aim_at, burst, control, target](double t) {
                  if (!self) return;
                  // Aimed afresh at each step, so the flight follows a target that moves. If the
                  // target goes away, the icon heads for the point found at the start and lands
                  // without a bump.
                  const QPointF aim = aim_at ? aim_point(aim_at) : target;
                  self->set_position(bezier(burst, control, aim, t));
                  // Starts at 1.15, where the pop ended, so the size doesn't jump.
                  const double k = 1.15 + (0.7 - 1.15) * t;
                  self->set_scale(QPointF(k, k));
              },
              0.0, 1.0, 0.55)
            .set_trans(Trans::Sine)
            .set_ease(Ease::In);
        tw->tween_callback([self, aim_at, last] {
            if (aim_at) {
                bump(aim_at);
                // One vibration for the whole reward, not one per icon.
                if (last) Haptics::tap();
            }
            if (self) self->queue_free();
        });
    }
}

void Fx::bump(Control* control, double amount) {
    if (!control) return;
    // A flight target pulses in its own way, and `amount` is not used for it.
    if (auto* t = dynamic_cast<FlightTarget*>(control)) {
        t->bump();
        return;
    }
    // Scaling works around the pivot, so it is centred first. The pulse ends at scale 1, whatever
    // the scale was before.
    control->set_pivot_offset(QPointF(control->size().width() / 2, control->size().height() / 2));
    Tween* tw = control->create_tween();
    tw->tween_property(control, "scale", QPointF(amount, amount), 0.08);
    tw->tween_property(control, "scale", QPointF(1, 1), 0.22)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
}

void Fx::confetti(Node* host, const QPointF& at, int amount) {
    if (!host || !host->is_inside_tree()) return;
    // Plain white, so the colour ramps alone decide the tint; made once and shared by all bursts.
    static const TextureRef piece = [] {
        QImage img(10, 16, QImage::Format_RGBA8888);
        img.fill(Qt::white);
        return Texture::from_image(img);
    }();
    auto* p = new CpuParticles2D("Confetti");
    p->set_position(at);
    p->texture = piece;
    p->amount = std::max(1, amount);
    p->lifetime = 2.2;
    p->one_shot = true;
    p->explosiveness = 0.92;
    p->direction = QPointF(0, -1);
    p->spread = 75;
    p->initial_velocity_min = 380;
    p->initial_velocity_max = 720;
    p->gravity = QPointF(0, 820);
    p->damping_min = 40;
    p->damping_max = 90;
    p->angular_velocity_min = -360;
    p->angular_velocity_max = 360;
    p->angle_min = 0;
    p->angle_max = 360;
    p->scale_amount_min = 0.7;
    p->scale_amount_max = 1.2;
    p->color_initial_ramp.stops = {{0.0f, Pal::GOLD},
                                   {0.25f, Pal::PRIMARY},
                                   {0.5f, Pal::ACCENT},
                                   {0.75f, Pal::ENERGY_DARK},
                                   {1.0f, Color::rgb(0x9B7BE0)}};
    // Pieces stay opaque for three quarters of their life, 1.65 of the 2.2 s, then fade out.
    p->color_ramp.stops = {
        {0.0f, Color::white()}, {0.75f, Color::white()}, {1.0f, Color::white().with_alpha(0)}};
    p->set_seed(QRandomGenerator::global()->generate());
    QObject::connect(p, &CpuParticles2D::finished, p, [p] { p->queue_free(); });
    host->add_child(p);
}

}  // namespace tavu
