#include "engine/printable.hpp"

namespace tavu {

QByteArray printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C1 controls too: some terminals act on them in UTF-8.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == '\\') {
            out += QString("\\x%1").arg(int(u), 2, 16, QChar('0'));
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

}  // namespace tavu
