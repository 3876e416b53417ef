#pragma once
// The expedition map on a headless tree, fed through the expedition client by a scripted
// WebSocket peer: a 12 × 12 island with a sand ring, grass, a 2 × 2 jungle, a 2 × 2 rock, two
// blocked cells and a pier on the south shore, in a packaged root of its own (no art, so every
// object is its placeholder) and an empty catalogue folder.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "engine/input.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_view.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "support/scripted_peer.hpp"
#include "ui/user_prefs.hpp"
#include "world/character_sheet.hpp"
#include "world/sprite_map.hpp"

namespace tavu::maptest {

inline QCoro::Task<void> connect_into(ExpClient* exp, std::optional<bool>* out) {
    *out = co_await exp->ensure_connected();
}

inline Json terrain_of(const std::vector<std::string>& rows) {
    Json t = Json::array();
    for (const std::string& r : rows) {
        for (char ch : r) {
            t.push_back(ch == 's'   ? "sand"
                        : ch == 'g' ? "grass"
                        : ch == 'J' ? "jungle"
                        : ch == 'R' ? "rock"
                                    : "water");
        }
    }
    return t;
}

// The fixture island.
inline std::vector<std::string> island_rows() {
    return {
        "............",  // 0
        ".ssssssssss.",  // 1
        ".sggggggggs.",  // 2
        ".sgJJgggggs.",  // 3
        ".sgJJggRRgs.",  // 4
        ".sgggggRRgs.",  // 5
        ".sggggggggs.",  // 6
        ".sggggggggs.",  // 7
        ".sggggggggs.",  // 8
        ".sggggggggs.",  // 9
        ".ssssssssss.",  // 10
        "............",  // 11
    };
}

inline constexpr int N = 12;
inline const Cell PIER{5, 10};
inline const Cell BLOCKED_A{6, 6};
inline const Cell BLOCKED_B{3, 8};
inline const Cell START_CELL{5, 7};

// A water bitset in the wire's layout: the cells given, plus every water word.
inline std::string water_bits(const std::vector<std::string>& rows,
                              const std::vector<Cell>& extra = {}) {
    const int n = int(rows.size());
    std::vector<uint8_t> bytes(size_t((n * n + 7) / 8), 0);
    auto set = [&](int i) { bytes[size_t(i / 8)] |= uint8_t(1u << (i % 8)); };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (rows[size_t(y)][size_t(x)] == '.') set(y * n + x);
        }
    }
    for (const Cell& c : extra)
        set(c.y * n + c.x);
    return base64_encode(bytes);
}

inline Json cell(Cell c) {
    return Json::array({c.x, c.y});
}

class MapTest : public ::testing::Test {
  protected:
    QTemporaryDir user, res;
    std::unique_ptr<devtest::ScriptedPeer> peer;
    std::unique_ptr<SceneTree> tree;
    ExpeditionView* view = nullptr;
    int notes = 0;  // client announcements seen

    static constexpr int64_t ME = 7;

    void SetUp() override {
        ASSERT_TRUE(user.isValid() && res.isValid());
        for (const char* name : {"TAVU_USER_DIR", "TAVU_RES_DIR"}) {
            saved_env.emplace_back(name, qEnvironmentVariableIsSet(name)
                                             ? std::optional<QByteArray>(qgetenv(name))
                                             : std::nullopt);
        }
        qputenv("TAVU_USER_DIR", user.path().toUtf8());
        qputenv("TAVU_RES_DIR", res.path().toUtf8());
        QDir().mkpath(res.filePath("assets/sprites"));
        QDir().mkpath(res.filePath("i18n"));
        Locale::set_catalogue_dir(res.filePath("i18n"));
        forget_art();
        UserPrefs::reset();
        UserPrefs::persist = false;
        peer = std::make_unique<devtest::ScriptedPeer>();
        ASSERT_TRUE(peer->ok());
        peer->expect("hello").send("welcome", Json{{"player_id", ME}});
        options::override_for_tests({QString::fromStdString("--server=" + peer->base_url()),
                                     "--offline", "--no-update-check", "--no-save"});
        tree = std::make_unique<SceneTree>();
        tree->add_service("Locale", new Locale());
        tree->add_service("Net", new Net());
        tree->add_service("ExpClient", new ExpClient());
        exp()->_switch_scenes = false;
        for (auto sig : {&ExpClient::started, &ExpClient::snapped}) {
            QObject::connect(exp(), sig, exp(), [this] { ++notes; });
        }
        QObject::connect(exp(), &ExpClient::layer_received, exp(), [this] { ++notes; });
        QObject::connect(exp(), &ExpClient::event_received, exp(), [this] { ++notes; });
        QObject::connect(exp(), &ExpClient::message, exp(), [this] { ++notes; });
        std::optional<bool> ok;
        connect_into(exp(), &ok);
        ASSERT_TRUE(run_until([&] { return ok.has_value(); }));
        ASSERT_EQ(ok, std::optional<bool>(true));
    }

    void TearDown() override {
        tree.reset();
        peer.reset();
        options::clear_override();
        Locale::set_catalogue_dir({});
        // The folders go with the test: what runs after it must not look there.
        for (const auto& [name, value] : saved_env) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
        forget_art();
    }

    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_env;

    static void forget_art() {
        SpriteMap::reload();
        CharacterSheets::clear_cache();
        Images::clear_cache();
    }

    ExpClient* exp() const { return tree->service_as<ExpClient>("ExpClient"); }

    void frame(double dt = 1.0 / 30) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tree->frame(dt);
    }
    bool run_until(const std::function<bool()>& done, double seconds = 10.0) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (double(t.elapsed()) > seconds * 1000) return false;
            frame();
        }
        return true;
    }
    // Frames for this long on the tree's clock.
    void run_for(double seconds, double dt = 1.0 / 30) {
        for (double t = 0; t < seconds - 1e-9; t += dt)
            frame(dt);
    }

    // One message from the peer, handled by the client before this returns.
    void feed(const std::string& type, const Json& d) {
        const int before = notes;
        peer->send(type, d);
        ASSERT_TRUE(run_until([&] { return notes > before; })) << type;
    }

    // The fixture's start record, with fields replaced or added.
    static Json start_record(const Json& extra = Json::object()) {
        Json d{{"you", ME},
               {"size", N},
               {"seed", 4242},
               {"t0", 1000},
               {"duration", 240},
               {"tide_steps", 6},
               {"kind", "tropical"},
               {"terrain", terrain_of(island_rows())},
               {"pier", cell(PIER)},
               {"blocked", Json::array({cell(BLOCKED_A), cell(BLOCKED_B)})},
               {"players", Json::array({Json{{"id", ME}, {"name", "Me"}, {"avatar", ""}}})}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        return d;
    }

    static Json entry(int64_t id, Cell c, const Json& extra = Json::object()) {
        Json e{{"id", id},          {"cell", cell(c)},     {"next", nullptr},
               {"hands", nullptr},  {"worn", nullptr},     {"attuned", false},
               {"digging", nullptr}, {"boarded", false},   {"connected", true},
               {"marooned", false}, {"dazed", false}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            e[it.key()] = it.value();
        return e;
    }

    // A snapshot at time t with the own player on `at`, the fixture's sea as water.
    static Json snap_record(double t, Cell at = START_CELL, const Json& extra = Json::object()) {
        Json d{{"t", t},
               {"tide_step", 0},
               {"water", water_bits(island_rows())},
               {"players", Json::array({entry(ME, at)})},
               {"me", Json{{"speed", 3}}},
               {"ground", Json::array()},
               {"dug", Json::array()},
               {"chest", nullptr},
               {"dyn", Json::object()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        return d;
    }

    // The view, entered after the first start record as the game enters the scene.
    ExpeditionView* make_view() {
        view = new ExpeditionView();
        tree->root()->add_child(view);
        frame();
        return view;
    }

    // Start, map view, first snapshot.
    void start_run(const Json& start = start_record(), const Json& snap = snap_record(2000)) {
        feed("exp.start", start);
        make_view();
        feed("exp.snap", snap);
        frame();
    }

    // Fingers as the window gives them, in screen units.
    void touch(QPointF at, bool down, int index = 0) {
        InputEvent e = InputEvent::touch(at, down, index);
        tree->root()->push_input(e);
    }
    void drag(QPointF to, QPointF by, int index = 0) {
        InputEvent e = InputEvent::drag(to, by, index);
        tree->root()->push_input(e);
    }

    // The frames the peer received of one type.
    std::vector<Json> sent(const std::string& type) const {
        std::vector<Json> out;
        for (const std::string& f : peer->frames()) {
            std::optional<Json> j = parse_json(f);
            if (j && j->value("t", "") == type) out.push_back(j->value("d", Json()));
        }
        return out;
    }
    // Waits until the peer holds `n` frames of the type.
    bool wait_sent(const std::string& type, size_t n) {
        return run_until([&] { return sent(type).size() >= n; }, 5.0);
    }

    // A catalogued sprite with a small image.
    void add_sprite(const std::string& id) {
        const QString file = QString::fromStdString(id) + ".png";
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(Qt::red);
        img.save(res.filePath("assets/sprites/" + file), "PNG");
        QFile f(res.filePath("assets/sprites/sprites.json"));
        Json doc = Json::object();
        if (f.open(QIODevice::ReadOnly)) {
            std::optional<Json> j = parse_json(f.readAll().toStdString());
            if (j) doc = *j;
            f.close();
        }
        doc["sprites"][id] = Json{{"file", file.toStdString()}, {"anchor", Json::array({4, 8})}};
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(dump_json(doc)));
        f.close();
        forget_art();
    }

    // A catalogue of this language for the test.
    void add_translation(const QString& code, const QString& key, const QString& text) {
        QFile f(res.filePath("i18n/" + code + ".po"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QString("msgid \"%1\"\nmsgstr \"%2\"\n\n").arg(key, text).toUtf8());
        f.close();
        Locale::set_catalogue_dir(res.filePath("i18n"));
    }
};

}  // namespace tavu::maptest
