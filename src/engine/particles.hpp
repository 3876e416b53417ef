#pragma once

#include "canvas_item.hpp"

#include <random>

namespace tavu {

// Particles simulated on the CPU in the emitter's own coordinates and drawn as one batch of
// quads. Velocities in units per second, angles in degrees as the effects are written.
class CpuParticles2D : public Node2D {
    Q_OBJECT
  public:
    explicit CpuParticles2D(const QString& name = {});

    int amount = 8;
    double lifetime = 1.0;
    bool one_shot = false;
    double explosiveness = 0.0;  // 1: every particle at once; 0: spread over the lifetime
    QPointF direction{1, 0};
    double spread = 45.0;  // degrees either side of the direction
    double initial_velocity_min = 0, initial_velocity_max = 0;
    QPointF gravity{0, 980};
    double damping_min = 0, damping_max = 0;
    double angular_velocity_min = 0, angular_velocity_max = 0;
    double angle_min = 0, angle_max = 0;
    double scale_amount_min = 1, scale_amount_max = 1;
    // Scale multiplier over each particle's life, from the first to the second value.
    double scale_curve_start = 1, scale_curve_end = 1;
    double emission_sphere_radius = 0;
    Color color;
    Gradient color_ramp;          // over each particle's life, multiplied with `color`
    Gradient color_initial_ramp;  // a random point of it per particle
    TextureRef texture;           // none: untextured 1 × 1 squares

    bool is_emitting() const { return _emitting; }
    void set_emitting(bool on);
    void restart();
    void set_seed(std::uint32_t s) { _rng.seed(s); }
    int alive_count() const;

    void _process(double delta) override;
    void _draw() override;

  signals:
    void finished();

  private:
    struct Particle {
        QPointF pos, vel;
        double age = 0, life = 0, angle = 0, spin = 0, scale = 1, damping = 0;
        Color tint;
        bool alive = false;
    };
    double _rand(double lo, double hi);
    void _spawn(Particle& p);

    std::vector<Particle> _parts;
    std::mt19937 _rng{1234567u};
    bool _emitting = true;
    double _time = 0;
    int _emitted = 0;
    bool _finished_sent = false;
};

}  // namespace tavu
