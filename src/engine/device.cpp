/*
 * Forwards device questions to one backend, the plugged one or a built-in default. The choice is
 * made on each call, so set_backend() takes effect from the next call, and a plugged backend must
 * stay alive while it is set.
 */
#include "device.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace tavu {

namespace {

// Desktop and web: nothing vibrates and the whole screen is safe.
class BuiltInDevice : public DeviceBackend {
  public:
    void vibrate(int) override {}
    std::optional<QRect> safe_area() const override { return std::nullopt; }
    QSize screen_size() const override {
        const QScreen* s = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
        if (!s) return {};
        // Logical size times the pixel ratio: 1280x720 at 1.5 gives 1920x1080.
        return (QSizeF(s->size()) * s->devicePixelRatio()).toSize();
    }
    bool is_phone() const override {
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
        return true;
#else
        return false;
#endif
    }
};

DeviceBackend*& plugged() {
    static DeviceBackend* b = nullptr;
    return b;
}

DeviceBackend& backend() {
    static BuiltInDevice built_in;
    return plugged() ? *plugged() : built_in;
}

}  // namespace

namespace Device {

void vibrate(int ms) {
    // Zero and negative durations stop here and do not reach a backend.
    if (ms > 0) backend().vibrate(ms);
}

std::optional<QRect> safe_area() {
    return backend().safe_area();
}

QSize screen_size() {
    return backend().screen_size();
}

bool is_phone() {
    return backend().is_phone();
}

void set_backend(DeviceBackend* b) {
    plugged() = b;
}

}  // namespace Device

}  // namespace tavu
