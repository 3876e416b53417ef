/*
 * Emits particles on a fixed schedule, moves them each frame and draws the live ones. _process
 * spawns whatever has come due into a fixed set of slots, then ages and moves each live particle;
 * _draw derives size and colour from its age. _time and _emitted together hold the position in the
 * schedule, so they are reset together by restart().
 */
#include "particles.hpp"

#include <cmath>
#include <numbers>

namespace tavu {

CpuParticles2D::CpuParticles2D(const QString& name) : Node2D(name) {
    set_process(true);
}

double CpuParticles2D::_rand(double lo, double hi) {
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(_rng);
}

void CpuParticles2D::set_emitting(bool on) {
    // Turning a stopped one-shot back on starts a new run and drops particles still alive. A
    // continuous emitter resumes its schedule where it stopped.
    if (on && !_emitting && one_shot) restart();
    _emitting = on;
}

void CpuParticles2D::restart() {
    // The next _process refills the slots. The random generator is not reseeded, so a second run
    // differs from the first.
    _parts.clear();
    _time = 0;
    _emitted = 0;
    _finished_sent = false;
    _emitting = true;
}

int CpuParticles2D::alive_count() const {
    int n = 0;
    for (const auto& p : _parts)
        n += p.alive ? 1 : 0;
    return n;
}

void CpuParticles2D::_spawn(Particle& p) {
    // Just the angle of direction is used; its length does not affect the speed.
    const double base = std::atan2(direction.y(), direction.x());
    const double a = base + _rand(-spread, spread) * std::numbers::pi / 180;
    const double speed = _rand(initial_velocity_min, initial_velocity_max);
    QPointF at;
    if (emission_sphere_radius > 0) {
        // The square root spreads points evenly over the disc's area: a draw of 0.25 lands at half
        // the radius, which encloses a quarter of the area. Without it they would crowd the
        // centre.
        const double r = emission_sphere_radius * std::sqrt(_rand(0, 1));
        const double t = _rand(0, 2 * std::numbers::pi);
        at = QPointF(std::cos(t) * r, std::sin(t) * r);
    }
    p.pos = at;
    p.vel = QPointF(std::cos(a), std::sin(a)) * speed;
    p.age = 0;
    p.life = lifetime;
    p.angle = _rand(angle_min, angle_max);
    p.spin = _rand(angular_velocity_min, angular_velocity_max);
    p.scale = _rand(scale_amount_min, scale_amount_max);
    p.damping = _rand(damping_min, damping_max);
    p.tint =
        color_initial_ramp.stops.empty() ? Color() : color_initial_ramp.sample(float(_rand(0, 1)));
    p.alive = true;
}

void CpuParticles2D::_process(double delta) {
    if (int(_parts.size()) != amount) _parts.resize(size_t(std::max(0, amount)));
    if (_emitting && amount > 0 && lifetime > 0) {
        // Particle k is due at k/amount of the emission window; explosiveness shrinks the
        // window towards the start of the cycle.
        const double window = lifetime * (1.0 - std::clamp(explosiveness, 0.0, 1.0));
        const double prev = _time;
        _time += delta;
        for (;;) {
            // With amount 4, lifetime 2 and explosiveness 0.5 the window is 1, so emission number
            // 5 is cycle 1, slot 1, due at 2 + 0.25 = 2.25. A slot comes round again one lifetime
            // later.
            const int cycle = _emitted / amount, k = _emitted % amount;
            const double due = cycle * lifetime + (window * k) / amount;
            if (due > _time || (one_shot && cycle > 0)) break;
            // Already past its life before this frame, so it is counted without being spawned.
            if (due < prev - lifetime) {
                ++_emitted;
                continue;
            }
            _spawn(_parts[size_t(k)]);
            // The step below ages every particle by delta, this one too: it has lived only
            // since it was due. Aged twice, each would die a frame before its successor comes.
            _parts[size_t(k)].age = _time - due - delta;
            ++_emitted;
        }
        if (one_shot && _emitted >= amount) _emitting = false;
    }
    bool any = false;
    for (auto& p : _parts) {
        if (!p.alive) continue;
        p.age += delta;
        if (p.age >= p.life) {
            p.alive = false;
            continue;
        }
        any = true;
        p.vel += gravity * delta;
        if (p.damping > 0) {
            const double sp = length(p.vel);
            // Damping takes off speed but keeps the direction, and stops at zero: speed 10,
            // damping 4 and a delta of 0.5 scale the velocity by 0.8.
            if (sp > 0) p.vel *= std::max(0.0, sp - p.damping * delta) / sp;
        }
        p.pos += p.vel * delta;
        p.angle += p.spin * delta;
    }
    queue_redraw();
    if (!any && !_emitting && one_shot && !_finished_sent) {
        // Set before the signal, so a handler that calls restart() keeps the cleared flag and the
        // next run can finish too.
        _finished_sent = true;
        emit finished();
    }
}

void CpuParticles2D::_draw() {
    for (const auto& p : _parts) {
        if (!p.alive) continue;
        const double t = p.life > 0 ? p.age / p.life : 1;
        const double s = p.scale * (scale_curve_start + (scale_curve_end - scale_curve_start) * t);
        Color c = color * p.tint;
        if (!color_ramp.stops.empty()) c = c * color_ramp.sample(float(t));
        // Scale multiplies the texture's size, or is itself the side of the square when there is
        // no texture.
        const QSizeF size = texture ? texture->size() * s : QSizeF(s, s);
        QTransform xf;
        xf.translate(p.pos.x(), p.pos.y());
        xf.rotate(p.angle);
        draw_set_transform_matrix(xf);
        const QRectF r(-size.width() / 2, -size.height() / 2, size.width(), size.height());
        if (texture) {
            draw_texture_rect(texture, r, c);
        } else {
            draw_rect(r, c);
        }
    }
    // Back to the identity, so later drawing does not inherit the last particle's transform.
    draw_set_transform_matrix({});
}

}  // namespace tavu
