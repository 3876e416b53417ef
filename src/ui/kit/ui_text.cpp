/*
 * Turns ids, durations, costs and error codes into text for the player. Wording comes from the
 * Locale catalogue; name_of() falls back to the game data, and cost_text() builds on it.
 */
#include "ui/kit/ui_text.hpp"

#include "core/defs.hpp"
#include "engine/missing_assets.hpp"
#include "services/locale.hpp"
#include "ui/kit/kit_util.hpp"

namespace tavu {

QString UiText::t(const QString& key) {
    return Locale::translate(key);
}

QString UiText::name_of(const QString& id) {
    if (std::optional<QString> text = Locale::find("name." + id)) return *text;
    const Defs* d = kit::defs();
    if (!d) return id;
    const std::string sid = id.toStdString();
    // A thing the game data knows should have its name in every language; an unknown id
    // (from the server) is shown as it is.
    auto named = [&](const std::string& name) {
        // Reached only for ids found in the game data, so an unknown id is not reported as a
        // missing text.
        MissingAssets::text("name." + id);
        return name.empty() ? id : QString::fromStdString(name);
    };
    // The first table that has the id wins: items, buildings, nodes, then crops.
    if (const ItemRow* r = d->items.find(sid)) return named(r->name_tr);
    if (const BuildingRow* r = d->buildings.find(sid)) return named(r->name_tr);
    if (const NodeRow* r = d->nodes.find(sid)) return named(r->name_tr);
    if (const CropRow* r = d->crops.find(sid)) return named(r->name_tr);
    return id;
}

// Negative input counts as 0. Seconds are dropped once there are hours: 3725 gives 1 h and 2 min,
// and 3659 gives just 1 h, while 125 gives 2 min and 5 s.
QString UiText::fmt_time(int64_t seconds) {
    const int64_t s = std::max<int64_t>(0, seconds);
    const int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    auto unit = [](int64_t n, const char* key) {
        return QString::number(n) + " " + Locale::translate(key);
    };
    if (h > 0) return m > 0 ? unit(h, "time.h") + " " + unit(m, "time.m") : unit(h, "time.h");
    if (m > 0) return sec > 0 ? unit(m, "time.m") + " " + unit(sec, "time.s") : unit(m, "time.m");
    return unit(sec, "time.s");
}

// Hours are neither padded nor wrapped into days: 90000 gives "25:00:00", 75 gives "01:15", and a
// negative value gives "00:00".
QString UiText::fmt_clock(int64_t seconds) {
    const int64_t s = std::max<int64_t>(0, seconds);
    const int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    if (h > 0) {
        return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(sec, 2, 10, QChar('0'));
    }
    return QString("%1:%2").arg(m, 2, 10, QChar('0')).arg(sec, 2, 10, QChar('0'));
}

QString UiText::cost_text(const Json& cost) {
    QStringList parts;
    // Anything but an object, like an empty object, yields an empty string.
    if (cost.is_object()) {
        for (const auto& [id, n] : cost.items()) {
            const QString qid = QString::fromStdString(id);
            parts.append(QString::number(to_int(n)) + " " + name_of(qid));
        }
    }
    return parts.join(" + ");
}

QString UiText::cost_text(const Amounts& cost) {
    return cost_text(kit::to_dict(cost));
}

QString UiText::err_text(const QString& code) {
    if (std::optional<QString> text = Locale::find("err." + code)) return *text;
    return Locale::translate("err.unknown");
}

}  // namespace tavu
