#pragma once
// The player's device-local choices: text size, colour-blind marks, language, avatar and the
// avatar's home cell, kept in settings.json.

#include <QString>
#include <QStringList>

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/theme.hpp"

namespace tavu {

class UserPrefs {
  public:
    static constexpr const char* SETTINGS_PATH = "settings.json";
    static constexpr double TEXT_SCALE_LARGE = 1.2;
    static const QStringList& AVATARS();
    static constexpr const char* DEFAULT_AVATAR = "ranger";

    static inline bool persist = true;
    static inline bool text_large = false;
    static inline bool cb_marks = false;
    static inline QString lang;
    static inline QString avatar;
    static inline Json home_cell = Json::object();

    static void ensure_loaded();
    static void load_prefs();
    static void save_prefs();
    static void apply_all(Theme* theme);
    static void set_text_large(bool on, Theme* theme);
    static void set_cb_marks(bool on);
    static void set_lang(const QString& code);
    static QString normalize_avatar(const QString& code);
    static void set_avatar(const QString& code);
    static QString avatar_or_default();
    static QString sheet_for(const QString& code);
    static void set_home_cell(int64_t seed, Cell cell);
    static Cell saved_home_cell(int64_t seed);
    static void on_logged_in(const Json& account);
    static void push_avatar();
    static void apply_text_scale(Theme* theme, bool large);

    // Forgets what was loaded, as at the start of a run (tests).
    static void reset();

  private:
    static inline bool _loaded = false;
    static inline bool _blocked = false;  // the file could not be read: never write over it
};

}  // namespace tavu
