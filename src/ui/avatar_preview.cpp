/*
 * Plays one row of a character sheet as a looping picture, scaled to fit the control. `_process`
 * advances the clock, `frame` turns it into a column, and `_draw` reads both the column and the
 * current sheet.
 */
#include "ui/avatar_preview.hpp"

#include <cmath>

#include "world/exp_player.hpp"

namespace tavu {

namespace {

// Gives `_sheet` a valid target from construction on, so `_draw` needs no null test.
const CharacterSheet& no_sheet() {
    static const CharacterSheet empty;
    return empty;
}

}  // namespace

AvatarPreview::AvatarPreview() : Control("AvatarPreview"), _sheet(&no_sheet()) {
    mouse_filter = MouseFilter::Ignore;
    set_process(true);
}

void AvatarPreview::set_sheet_name(const QString& name) {
    _sheet_name = name;
    // Only the address is kept, so the sheet must outlive its use here.
    _sheet = &ExpPlayer::sheet(name);
    queue_redraw();
}

int AvatarPreview::frame() const {
    return static_cast<int>(std::floor(clock * ExpPlayer::FPS)) % ExpPlayer::FRAMES;
}

void AvatarPreview::_process(double delta) {
    clock += delta;
    queue_redraw();
}

void AvatarPreview::_draw() {
    const double w = size().width(), h = size().height();
    const CharacterSheet& s = *_sheet;
    if (s.empty() || s.frame.isEmpty()) {
        draw_circle(QPointF(w / 2, h / 2), 40, Color(0, 0, 0, 0.12f));
        return;
    }
    const double fw = s.frame.width(), fh = s.frame.height();
    // The smaller ratio keeps the proportions: a 32 by 48 frame in 100 by 120 scales by 2.5 to 80
    // by 120, centred with 10 units either side.
    const double k = std::min(w / fw, h / fh);
    const QSizeF d(fw * k, fh * k);
    const QRectF src(frame() * fw, 4 * fh, fw, fh);
    draw_texture_rect_region(s.idle, QRectF(QPointF((w - d.width()) / 2, (h - d.height()) / 2), d),
                             src);
}

}  // namespace tavu
