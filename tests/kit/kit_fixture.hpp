#pragma once
// A scene tree with the session services (a fresh offline island that is never saved), the
// kit's theme, a full-screen scene control and a stand-in device, driven frame by frame.

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/user_prefs.hpp"

// Lets test messages name Qt texts and colours.
inline std::ostream& operator<<(std::ostream& o, const QString& s) {
    return o << s.toStdString();
}
inline std::ostream& operator<<(std::ostream& o, const QColor& c) {
    return o << c.name(QColor::HexArgb).toStdString();
}
inline void PrintTo(const QString& s, std::ostream* o) {
    *o << '"' << s.toStdString() << '"';
}

namespace tavu::test {

inline QColor q(const Color& c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

// The tolerance holds for each channel by itself, alpha included: at 4, a green of 100 matches 104
// but not 105.
inline bool near(const QColor& a, const QColor& b, int tol = 4) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol && std::abs(a.alpha() - b.alpha()) <= tol;
}

class KitTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Declared before the engine, so it is destroyed after it; set_backend() is handed its
    // address.
    TestDevice device;
    std::unique_ptr<Engine> engine;
    Control* scene = nullptr;

    // Options beyond the offline, unsaved session.
    virtual QStringList extra_args() const { return {}; }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        // Called from SetUp rather than from a constructor, so a subclass's extra_args() is the
        // one that runs.
        options::override_for_tests(QStringList{"--no-save", "--offline", "--seed=7"} +
                                    extra_args());
        UserPrefs::reset();
        SafeArea::reset();
        DebugShot::reset();
        Device::set_backend(&device);
        engine = std::make_unique<Engine>(Engine::Options{});
        tree().add_service("Locale", new Locale());
        Locale::set_catalogue_dir(QString(TAVU_SOURCE_DIR) + "/data/i18n");
        Locale::set_language("en");
        tree().add_service("Net", new Net());
        tree().add_service("Game", new Game());
        UiKit::reload_icons();
        ItemIcon::reload();
        scene = new Control("Scene");
        scene->set_anchors_preset(LayoutPreset::FullRect);
        scene->mouse_filter = MouseFilter::Ignore;
        scene->set_theme(UiKit::theme());
        tree().root()->add_child(scene);
        frame();
    }

    void TearDown() override {
        // Goes first, so that nodes are destroyed while the device backend and the options are
        // still in place.
        engine.reset();
        Device::set_backend(nullptr);
        options::clear_override();
        UiKit::reload_icons();
        ItemIcon::reload();
        Haptics::enabled = true;
        // The environment belongs to the process, so a folder set by one test would still be there
        // for the next.
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
    }

    SceneTree& tree() { return engine->tree(); }
    Game* game() { return tree().service_as<Game>("Game"); }

    void frame(double dt = 1.0 / 60) { tree().frame(dt); }
    // Frames of dt until `seconds` of frame time have passed.
    void run(double seconds, double dt = 1.0 / 60) {
        // Time rounds up to whole frames: run(0.02) at 1/60 takes two, or 0.033 s. The 1e-9 keeps
        // rounding in t from adding a frame when seconds is a multiple of dt.
        for (double t = 0; t < seconds - 1e-9; t += dt)
            frame(dt);
    }

    QImage render(CanvasItem* item, const QSize& size) {
        QImage img = engine->render_to_image(item, size);
        // EXPECT is used because ASSERT can only return from a void function.
        EXPECT_FALSE(img.isNull()) << "no OpenGL context";
        return img.convertToFormat(QImage::Format_RGBA8888);
    }
    // The whole screen as the window would show it.
    QImage render_screen() {
        // Moves the clock on by 1/60 s, which render() does not.
        frame();
        const QSize s = tree().root()->visible_size().toSize();
        QImage img = engine->render_to_image(scene, s);
        EXPECT_FALSE(img.isNull()) << "no OpenGL context";
        return img.convertToFormat(QImage::Format_RGBA8888);
    }

    void push(InputEvent ev) { tree().root()->push_input(ev); }
    void press(const QPointF& at, int index = 0) { push(InputEvent::touch(at, true, index)); }
    void release(const QPointF& at, int index = 0) { push(InputEvent::touch(at, false, index)); }
    void tap(const QPointF& at) {
        press(at);
        release(at);
    }
};

}  // namespace tavu::test
