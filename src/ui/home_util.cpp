/*
 * Gives the home screen's classes the session, the game data and fields of loose JSON records,
 * with a neutral value where something is missing. now() and defs() ask game() at each call, so
 * they follow the session that is current.
 */
#include "ui/home_util.hpp"

#include "core/defs.hpp"
#include "engine/containers.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu::home {

Game* game() {
    return kit::game();
}

int64_t now() {
    const Game* g = game();
    return g ? g->now() : 0;
}

const Defs& defs() {
    // Static, so the returned reference stays valid when there is no session.
    static const Defs empty;
    const Game* g = game();
    return g && g->defs ? *g->defs : empty;
}

QString trf(const QString& key, const QStringList& args) {
    const QString text = Locale::translate(key);
    // Without arguments the text skips the formatter, and braces in it stay as written.
    return args.isEmpty() ? text : Locale::format(text, args);
}

std::string str(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t int_of(const Json& obj, std::string_view key, int64_t fallback) {
    const Json* v = find_key(obj, key);
    // Text is not converted: {"at": "5"} gives the fallback, {"at": 5} gives 5.
    return v && is_number(*v) ? to_int(*v) : fallback;
}

bool flag_of(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    // The type is tested first because get<bool>() throws for other types.
    return v && v->is_boolean() && v->get<bool>();
}

Label* centred(Container* box, const QString& text, const QString& variation, const Color& color) {
    Label* l = UiKit::wrap_label(text, variation, color);
    l->set_horizontal_alignment(HAlign::Center);
    box->add_child(l);
    return l;
}

// Order counts: 3, 0 and 0, 3 give different texts, and an empty list gives "".
QString counts(const std::vector<int64_t>& values) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(values.size()));
    for (int64_t v : values)
        parts << QString::number(v);
    return parts.join(',');
}

void restore_h_scroll(ScrollContainer* area, double offset) {
    if (!area) return;
    area->call_after_layout([area, offset] { area->set_h_scroll(offset); });
}

void restore_v_scroll(ScrollContainer* area, double offset) {
    if (!area) return;
    area->call_after_layout([area, offset] { area->set_v_scroll(offset); });
}

}  // namespace tavu::home
