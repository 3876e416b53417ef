#include "expedition/exp_fog.hpp"

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"

#include <algorithm>

namespace tavu {

namespace {

// Blurs the screen behind by a 5 × 5 average that widens with the amount, wobbles the
// sample point, and mixes towards the fog colour with a drifting mist and a vignette.
const char* kFogShader = R"(
uniform float u_amount;
uniform vec4 u_fog;
vec4 shade(vec2 uv, vec4 color) {
    vec2 s = screen_uv();
    float a = u_amount;
    float t = u_time;
    float u = s.x;
    float v = 1.0 - s.y;
    vec2 wobble = vec2(sin(20.0 * v + 1.7 * t), cos(15.0 * u + 1.3 * t)) * 0.004 * a;
    vec2 step = screen_pixel() * (1.0 + 2.2 * a);
    vec3 sum = vec3(0.0);
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            sum += screen_texture(s + wobble + vec2(float(i), float(j)) * step).rgb;
        }
    }
    vec3 behind = sum / 25.0;
    float mist = 0.5 + 0.5 * sin(7.0 * u + 0.6 * t) * cos(5.0 * v - 0.4 * t);
    float vignette = smoothstep(0.2, 0.9, distance(vec2(u, v), vec2(0.5)));
    float k = clamp((0.14 + 0.14 * mist + 0.4 * vignette) * a, 0.0, 1.0);
    return vec4(mix(behind, u_fog.rgb, k), 1.0) * color;
}
)";

}  // namespace

ExpFog::ExpFog(const QString& name) : Node2D(name) {
    set_process(true);
    material = std::make_shared<Material>();
    material->shader = kFogShader;
    material->reads_screen = true;
    material->set_shader_parameter("u_fog", QVariant::fromValue(FOG));
    set_amount(0);
}

void ExpFog::set_amount(double a) {
    _amount = std::clamp(a, 0.0, 1.0);
    material->set_shader_parameter("u_amount", _amount);
    set_alpha(std::min(1.0, 1.6 * _amount));
    set_visible(_amount > 0.01 || _target > _amount);
}

void ExpFog::fade_to(double target) {
    // A transition towards the same end goes on; another takes over from where it stands.
    if (target == _target && ((_tween && _tween->is_valid()) || _amount == target)) return;
    _target = target;
    if (_tween) _tween->kill();
    _tween = create_tween();
    _tween->tween_method([this](double v) { set_amount(v); }, _amount, target, FADE_S);
}

void ExpFog::_process(double) {
    // The shader reads the clock and the screen, so the frame is drawn anew each time; the
    // recording changes only with the screen's size.
    const QSizeF s = _screen();
    if (s != _drawn) queue_redraw();
}

QSizeF ExpFog::_screen() const {
    return tree() ? tree()->root()->visible_size() : QSizeF(Viewport::DESIGN_W, Viewport::DESIGN_H);
}

void ExpFog::_draw() {
    _drawn = _screen();
    draw_rect(QRectF(QPointF(0, 0), _drawn), Color::white());
}

}  // namespace tavu
