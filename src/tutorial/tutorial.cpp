#include "tutorial/tutorial.hpp"

#include <optional>

#include "core/json.hpp"
#include "services/files.hpp"

namespace tavu {

Tutorial::Tutorial() : CanvasLayer(LAYER, "Tutorial") {}

QString Tutorial::tips_path() {
    return files::user_path(TIPS_PATH);
}

bool Tutorial::flood_tip_seen() {
    if (_flood_seen_run) return true;
    if (!persist) return false;
    bool exists = false;
    const QByteArray text = files::read_all(tips_path(), &exists);
    if (!exists) return false;
    // A file that does not parse counts as absent.
    const std::optional<Json> d = parse_json(text.toStdString());
    const Json* flood = d ? find_key(*d, "flood") : nullptr;
    return flood && flood->is_boolean() && flood->get<bool>();
}

void Tutorial::mark_flood_tip_seen() {
    _flood_seen_run = true;
    if (!persist) return;
    // Written whole: an unreadable file is replaced.
    files::write_safely(tips_path(), QByteArrayLiteral("{\"flood\":true}"));
}

void Tutorial::reset_run() {
    _flood_seen_run = false;
}

}  // namespace tavu
