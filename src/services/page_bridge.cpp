/*
 * Keeps the one bridge of the process in a function-local static that starts as the null bridge,
 * so current() has an object to return before any install.
 */
#include "services/page_bridge.hpp"

#include <QUrlQuery>

namespace tavu {

namespace {

std::shared_ptr<PageBridge>& installed() {
    static std::shared_ptr<PageBridge> bridge = std::make_shared<NullPageBridge>();
    return bridge;
}

}  // namespace

PageBridge& PageBridge::current() {
    return *installed();
}

// Drops this holder's share of the former bridge, so fetch current() again instead of keeping its
// reference across an install.
void PageBridge::install(std::shared_ptr<PageBridge> bridge) {
    installed() = bridge ? std::move(bridge) : std::make_shared<NullPageBridge>();
}

bool PageBridge::is_local_host(const QString& host_name) {
    return host_name == "localhost" || host_name == "127.0.0.1";
}

QString PageBridge::query_value(const QString& query, const QString& key) {
    QString q = query;
    if (q.startsWith('?')) q.remove(0, 1);
    // "+" is a blank in a page's query, as the browser encodes forms.
    q.replace('+', "%20");
    return QUrlQuery(q).queryItemValue(key, QUrl::FullyDecoded);
}

}  // namespace tavu
