#include "ui/home_util.hpp"

#include "core/defs.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "ui/kit/kit_util.hpp"

namespace tavu::home {

Game* game() {
    return kit::game();
}

const Defs& defs() {
    static const Defs empty;
    const Game* g = game();
    return g && g->defs ? *g->defs : empty;
}

QString trf(const QString& key, const QStringList& args) {
    const QString text = Locale::translate(key);
    return args.isEmpty() ? text : Locale::format(text, args);
}

std::string str(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t int_of(const Json& obj, std::string_view key, int64_t fallback) {
    const Json* v = find_key(obj, key);
    return v && is_number(*v) ? to_int(*v) : fallback;
}

bool flag_of(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

}  // namespace tavu::home
