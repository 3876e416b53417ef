#pragma once
// What the game needs of the web page that hosts it: whether there is one, its globals and
// address, running a script, and one page object whose methods take text and whole numbers
// and which reports back through a listener. A web build installs its own bridge at start;
// the desktop keeps the null one (no page). Tests install a fake.

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tavu {

class PageObject {
  public:
    // Receives every event of the page object: its name and the JSON text of its payload.
    using Listener = std::function<void(const QString& name, const QString& json_text)>;

    virtual ~PageObject() = default;
    // Calls a method; arguments are QStrings or whole numbers.
    virtual void call(const QString& method, const QVariantList& args = {}) = 0;
    // Hands the page object a callback through its setListener method.
    virtual void set_listener(Listener listener) = 0;
};

class PageBridge {
  public:
    virtual ~PageBridge() = default;

    virtual bool is_web() const = 0;
    // Feature tags of the build ("poki", "yandex").
    virtual bool has_feature(const QString& tag) const = 0;
    virtual bool has_global(const QString& name) const = 0;
    virtual void eval(const QString& script) = 0;
    // The page's global object of that name; null when the page has none.
    virtual std::shared_ptr<PageObject> object(const QString& name) = 0;
    virtual QString host_name() const = 0;
    // The page address's query, with or without its leading "?".
    virtual QString query() const = 0;
    virtual void reload() = 0;

    // The bridge of this run; the null bridge until one is installed.
    static PageBridge& current();
    // Replaces the bridge of this run; null restores the null bridge.
    static void install(std::shared_ptr<PageBridge> bridge);

    // A page served from this machine: only such a page may choose the server or a self-test.
    static bool is_local_host(const QString& host_name);
    // The value of one query parameter, decoded; "" when absent.
    static QString query_value(const QString& query, const QString& key);
};

// No page: a desktop or phone build.
class NullPageBridge : public PageBridge {
  public:
    bool is_web() const override { return false; }
    bool has_feature(const QString&) const override { return false; }
    bool has_global(const QString&) const override { return false; }
    void eval(const QString&) override {}
    std::shared_ptr<PageObject> object(const QString&) override { return nullptr; }
    QString host_name() const override { return {}; }
    QString query() const override { return {}; }
    void reload() override {}
};

}  // namespace tavu
