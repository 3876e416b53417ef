#pragma once
// A server path with its query. Every key and value is percent-encoded, so that text from a
// screen or a peer cannot end a value, add a parameter or start a fragment.

#include <QString>
#include <QUrl>

#include <initializer_list>
#include <utility>

namespace tavu {

inline QString api_path(const QString& path,
                        std::initializer_list<std::pair<QString, QString>> query) {
    QString out = path;
    QChar sep = '?';
    for (const auto& [key, value] : query) {
        out += sep + QString::fromLatin1(QUrl::toPercentEncoding(key)) + '=' +
               QString::fromLatin1(QUrl::toPercentEncoding(value));
        sep = '&';
    }
    return out;
}

}  // namespace tavu
