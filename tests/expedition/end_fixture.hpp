#pragma once
// The kit's tree with the expedition client added (no scene ever changes), a room fed through
// the client's own message hook, frames that also let network answers arrive, and a screen
// that shows toasts the way the expedition HUD does.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

#include "kit_fixture.hpp"
#include "services/exp_client.hpp"

namespace tavu::test {

// A stand-in for the HUD: the results body finds it by its toast operation.
class ToastScreen : public Control {
    Q_OBJECT
  public:
    ToastScreen() : Control("ToastScreen") {
        set_anchors_preset(LayoutPreset::FullRect);
        mouse_filter = MouseFilter::Ignore;
    }
    QStringList toasts;
    Q_INVOKABLE void toast(const QString& text) { toasts << text; }
};

class EndTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        auto* client = new ExpClient();
        client->_switch_scenes = false;
        tree().add_service("ExpClient", client);
        frame();
    }

    ExpClient* client() { return tree().service_as<ExpClient>("ExpClient"); }
    Net* net() { return tree().service_as<Net>("Net"); }

    void msg(const char* t, const Json& d) { client()->_on_message(QString::fromLatin1(t), d); }
    // A run whose own player is `you`, with these players.
    void start_run(int64_t you, const Json& players = Json::array(), const Json& extra = {}) {
        Json d = {{"you", you},      {"size", 12}, {"t0", 1000},
                  {"duration", 540}, {"seed", 42}, {"players", players}};
        if (extra.is_object()) {
            for (const auto& [k, v] : extra.items())
                d[k] = v;
        }
        msg("exp.start", d);
    }
    void ev(const Json& e) { msg("exp.ev", e); }

    // Frames until `done` (or ten seconds of wall time), letting answers arrive.
    bool settle(const std::function<bool()>& done) {
        QElapsedTimer wall;
        wall.start();
        while (!done() && wall.elapsed() < 10000) {
            QEventLoop loop;
            QTimer::singleShot(4, &loop, &QEventLoop::quit);
            loop.exec();
            frame();
        }
        return done();
    }
    // Runs a task to its end in the background; `done` tells when it has ended.
    static QCoro::Task<void> keep(QCoro::Task<void> task, bool* done) {
        co_await std::move(task);
        *done = true;
    }
    // Frames for a while, for answers that must change nothing.
    void idle(int ms) {
        QElapsedTimer wall;
        wall.start();
        settle([&] { return wall.elapsed() >= ms; });
    }

    // The texts of every label under a node, in tree order.
    static QStringList texts(const Node* n) {
        QStringList out;
        std::function<void(const Node*)> walk = [&](const Node* m) {
            if (auto* l = qobject_cast<const Label*>(m)) out << l->text();
            if (auto* b = qobject_cast<const Button*>(m); b && !b->text().isEmpty())
                out << b->text();
            for (const Node* c : m->children())
                walk(c);
        };
        walk(n);
        return out;
    }
    template <class T>
    static std::vector<T*> all_of(const Node* n) {
        std::vector<T*> out;
        std::function<void(const Node*)> walk = [&](const Node* m) {
            if (auto* x = qobject_cast<T*>(const_cast<Node*>(m))) out.push_back(x);
            for (const Node* c : m->children())
                walk(c);
        };
        walk(n);
        return out;
    }
    // The files of the logbook folder.
    QStringList logbook_files() const {
        return QDir(dir.path() + "/logbook").entryList({"*.png"}, QDir::Files);
    }
};

}  // namespace tavu::test
