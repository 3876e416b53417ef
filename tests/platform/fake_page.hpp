#pragma once
// A page for the portal bridge's tests: it records every call the game makes, delivers any
// event a test hands it, and can be set up as any page (no page object, SDK globals present
// or absent, any host name and query, an "init" answered at once or never).

#include <QObject>
#include <QSet>
#include <QTimer>

#include <optional>
#include <vector>

#include "core/json.hpp"
#include "services/page_bridge.hpp"

namespace tavu::test {

class FakePageBridge;

class FakePageObject : public PageObject {
  public:
    explicit FakePageObject(FakePageBridge* page) : _page(page) {}
    void call(const QString& method, const QVariantList& args) override;
    void set_listener(Listener listener) override;
    Listener listener;

  private:
    FakePageBridge* _page;
};

class FakePageBridge : public PageBridge {
  public:
    bool web = true;
    QSet<QString> features;
    QSet<QString> globals;
    bool object_present = true;
    QString host = "games.example";
    QString page_query;
    // Answered inside the "init" call when set; otherwise no "init" ever comes.
    std::optional<Json> init_answer;
    // Each advertisement ends with this "ok", a moment after it was asked for; none when unset.
    std::optional<bool> ad_answer;

    // Every call, in order: "eval", "object NAME", "setListener", "method(arg,arg)".
    std::vector<QString> calls;
    QString evaluated;
    int reloads = 0;
    std::shared_ptr<FakePageObject> object_ = std::make_shared<FakePageObject>(this);
    QObject alive;  // answers still on their way die with the page

    bool is_web() const override { return web; }
    bool has_feature(const QString& tag) const override { return features.contains(tag); }
    bool has_global(const QString& name) const override { return globals.contains(name); }
    void eval(const QString& script) override {
        calls.push_back("eval");
        evaluated = script;
    }
    std::shared_ptr<PageObject> object(const QString& name) override {
        calls.push_back("object " + name);
        return object_present && name == "TavuPlatform" ? object_ : nullptr;
    }
    QString host_name() const override { return host; }
    QString query() const override { return page_query; }
    void reload() override { ++reloads; }

    // Hands the game's listener one event, as the page script would.
    void deliver(const QString& name, const QString& text) {
        if (object_->listener) object_->listener(name, text);
    }
    void deliver(const QString& name, const Json& payload) {
        deliver(name, QString::fromStdString(dump_json(payload)));
    }

    // The calls whose names begin with `prefix`.
    std::vector<QString> calls_of(const QString& prefix) const {
        std::vector<QString> out;
        for (const QString& c : calls)
            if (c.startsWith(prefix)) out.push_back(c);
        return out;
    }
};

inline void FakePageObject::set_listener(Listener l) {
    _page->calls.push_back("setListener");
    listener = std::move(l);
}

inline void FakePageObject::call(const QString& method, const QVariantList& args) {
    QStringList texts;
    for (const QVariant& a : args)
        texts << a.toString();
    _page->calls.push_back(method + "(" + texts.join(',') + ")");
    if (method == "init" && _page->init_answer) {
        _page->deliver("init", *_page->init_answer);
    } else if ((method == "interstitial" || method == "rewarded") && _page->ad_answer) {
        Json done = Json::object();
        done["id"] = args.value(0).toLongLong();
        done["ok"] = *_page->ad_answer;
        FakePageBridge* page = _page;
        QTimer::singleShot(0, &_page->alive, [page, done] { page->deliver("ad_done", done); });
    }
}

}  // namespace tavu::test
