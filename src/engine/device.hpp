#pragma once
// What the game asks of the device beyond drawing: a short vibration, the display's safe area
// and whether the build is for a phone. Desktop and web builds answer "nothing" (no vibrator,
// no safe area); a phone build plugs its own backend in, and tests plug in `TestDevice`.

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace tavu {

class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;
    virtual void vibrate(int ms) = 0;
    // The part of the screen clear of notches and rounded corners, in screen pixels.
    virtual std::optional<QRect> safe_area() const = 0;
    virtual QSize screen_size() const = 0;
    virtual bool is_phone() const = 0;
};

// Records vibrations and answers with what it was given.
class TestDevice : public DeviceBackend {
  public:
    std::vector<int> vibrations;
    std::optional<QRect> area;
    QSize screen{1280, 720};
    bool phone = false;

    void vibrate(int ms) override { vibrations.push_back(ms); }
    std::optional<QRect> safe_area() const override { return area; }
    QSize screen_size() const override { return screen; }
    bool is_phone() const override { return phone; }
};

namespace Device {
void vibrate(int ms);
std::optional<QRect> safe_area();
QSize screen_size();
bool is_phone();
// Replaces the built-in backend until called with null; the caller keeps ownership.
void set_backend(DeviceBackend* backend);
}  // namespace Device

}  // namespace tavu
