/*
 * Shows the player's preferences in one sheet with three views, chosen by `_view`: the main rows,
 * the language list and the character picker. `_go` switches between them by setting `_view` and
 * refreshing, and the signature includes the view and the values shown. A choice follows the same
 * path throughout: write it to `UserPrefs`, emit `changed`, then refresh or return to the main
 * view. That order lets a listener to `changed` read the new value.
 */
#include "ui/settings_panel.hpp"

#include "services/locale.hpp"
#include "ui/avatar_preview.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

namespace {

// Built on the first call and shared after that. The keys must match the language codes exactly:
// "pt_BR" finds its name, while "pt" would be shown as the bare code.
const QHash<QString, QString>& lang_names() {
    static const QHash<QString, QString> names{
        {"tr", QStringLiteral("Türkçe")},       {"en", QStringLiteral("English")},
        {"ru", QStringLiteral("Русский")},      {"zh", QStringLiteral("中文")},
        {"pt_BR", QStringLiteral("Português")}, {"ko", QStringLiteral("한국어")},
        {"es", QStringLiteral("Español")},      {"ja", QStringLiteral("日本語")},
    };
    return names;
}

// Used small in the character row and large in the picker. The row passes an empty code while no
// character is chosen, so `sheet_for` is asked about that case too.
AvatarPreview* preview(const QString& code, const QSizeF& size) {
    auto* p = new AvatarPreview();
    p->set_sheet_name(UserPrefs::sheet_for(code));
    p->set_custom_minimum_size(size);
    p->size_flags_horizontal = SIZE_SHRINK_CENTER;
    p->size_flags_vertical = SIZE_SHRINK_CENTER;
    return p;
}

Button* neutral_button(const QString& text, const QSizeF& size) {
    Button* b = UiKit::chunky_button(text, "neutral");
    b->set_custom_minimum_size(size);
    b->size_flags_vertical = SIZE_SHRINK_CENTER;
    return b;
}

}  // namespace

QString SettingsPanel::lang_name(const QString& code) {
    return lang_names().value(code, code);
}

SettingsPanel::SettingsPanel() {
    set_name("SettingsPanel");
    sheet_tone = "purple";
    sheet_frac = 0.8;
    use_scroll = true;
}

void SettingsPanel::open() {
    // Reset before the base class opens the sheet, so a sheet closed in the language list or the
    // picker comes back on the main view with the matching title.
    _view = "main";
    UiPanel::open();
}

// `_view` is part of the signature, so the refresh sees a different text after a switch.
void SettingsPanel::_go(const QString& view) {
    _view = view;
    refresh();
}

QString SettingsPanel::_title() {
    if (_view == "lang") return UiText::t("settings.language");
    if (_view == "avatar") return UiText::t("settings.character");
    return UiText::t("ui.settings");
}

// Joins what the views show, the language included because the texts depend on it. The main view
// with normal text, marks off, no character and English gives "main|0|0||en"; the empty field
// keeps its place.
QString SettingsPanel::_signature() {
    UserPrefs::ensure_loaded();
    return QStringList{_view, UserPrefs::text_large ? "1" : "0", UserPrefs::cb_marks ? "1" : "0",
                       UserPrefs::avatar, Locale::current()}
        .join('|');
}

void SettingsPanel::_build(VBoxContainer* box) {
    // Asked for here as well, so the views can read the `UserPrefs` fields directly without
    // relying on the signature having been taken first.
    UserPrefs::ensure_loaded();
    box->add_theme_constant_override("separation", 12);
    if (_view == "lang") {
        _lang_view(box);
    } else if (_view == "avatar") {
        _avatar_view(box);
    } else {
        _main_view(box);
    }
}

// Lays out icon, title and control in a card. The control becomes a child of the row, so the
// caller adds the returned card and not the control.
Control* SettingsPanel::_row(const QString& icon, const QString& title, Control* control) {
    PanelContainer* card = UiKit::card();
    card->set_h_size_flags(SIZE_EXPAND_FILL);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    card->add_child(row);
    row->add_child(UiKit::icon(icon, 44));
    Label* l = UiKit::wrap_label(title, "CardTitleLabel");
    // Reserves room for the title, which can wrap, next to controls as wide as 260.
    l->set_custom_minimum_size(QSizeF(160, 0));
    l->set_vertical_alignment(VAlign::Center);
    l->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(l);
    row->add_child(control);
    return card;
}

Button* SettingsPanel::_back() {
    Button* back = UiKit::chunky_button(UiText::t("ui.back"), "neutral", "back");
    back->set_name("Back");
    back->set_custom_minimum_size(QSizeF(180, 64));
    back->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    // Goes back within the open sheet through `_go`, without opening it again.
    connect(back, &Button::pressed, this, [this] { _go("main"); });
    return back;
}

void SettingsPanel::_main_view(VBoxContainer* box) {
    auto* columns = new HBoxContainer("Columns");
    columns->add_theme_constant_override("separation", 12);
    auto* left = new VBoxContainer("Left");
    auto* right = new VBoxContainer("Right");
    for (VBoxContainer* c : {left, right}) {
        c->add_theme_constant_override("separation", 12);
        c->set_h_size_flags(SIZE_EXPAND_FILL);
        columns->add_child(c);
    }
    box->add_child(columns);

    const QString chosen = UserPrefs::avatar;
    auto* who = new HBoxContainer("Character");
    who->add_theme_constant_override("separation", 8);
    who->add_child(preview(chosen, QSizeF(44, 64)));
    // The text key is built from the character's code, so an empty code has to be caught first or
    // it would ask for the bare "settings.char_".
    const QString who_text =
        chosen.isEmpty() ? UiText::t("settings.not_chosen") : UiText::t("settings.char_" + chosen);
    Button* who_btn = neutral_button(who_text + "  ›", QSizeF(260, 64));
    who_btn->set_name("CharacterButton");
    connect(who_btn, &Button::pressed, this, [this] { _go("avatar"); });
    who->add_child(who_btn);
    left->add_child(_row("friends", UiText::t("settings.character"), who));

    Button* lang = neutral_button(lang_name(Locale::current()) + "  ›", QSizeF(260, 64));
    lang->set_name("LanguageButton");
    connect(lang, &Button::pressed, this, [this] { _go("lang"); });
    left->add_child(_row("chat", UiText::t("settings.language"), lang));

    Button* tour = UiKit::chunky_button(UiText::t("settings.tutorial_btn"), "sky", "guestbook");
    tour->set_name("TutorialButton");
    tour->size_flags_vertical = SIZE_SHRINK_CENTER;
    // The request is passed on as a signal. This panel neither closes nor changes view for it.
    connect(tour, &Button::pressed, this, &SettingsPanel::tutorial_requested);
    left->add_child(_row("guestbook", UiText::t("settings.tutorial"), tour));

    PanelContainer* size =
        UiKit::segmented({{"normal", UiText::t("settings.size_normal")},
                          {"large", UiText::t("settings.size_large")}},
                         UserPrefs::text_large ? "large" : "normal", [this](const QString& key) {
                             // The theme is read when the player presses, not when the row is
                             // built, so `theme_ref` can be set after the panel is made. The
                             // refresh comes last and rebuilds from the stored value.
                             UserPrefs::set_text_large(key == "large", theme_ref.get());
                             emit changed("text");
                             refresh();
                         });
    size->set_name("TextSize");
    size->size_flags_vertical = SIZE_SHRINK_CENTER;
    right->add_child(_row("draw", UiText::t("settings.text_size"), size));

    PanelContainer* cb =
        UiKit::segmented({{"off", UiText::t("settings.off")}, {"on", UiText::t("settings.on")}},
                         UserPrefs::cb_marks ? "on" : "off", [this](const QString& key) {
                             // The segment keys are text, so "on" becomes true and "off" false.
                             // Unlike the text size, this setting needs no theme.
                             UserPrefs::set_cb_marks(key == "on");
                             emit changed("cb");
                             refresh();
                         });
    cb->set_name("ColourBlind");
    cb->size_flags_vertical = SIZE_SHRINK_CENTER;
    right->add_child(_row("ping_look", UiText::t("settings.cb"), cb));
}

void SettingsPanel::_lang_view(VBoxContainer* box) {
    box->add_child(_back());
    auto* grid = new GridContainer(4, "Languages");
    grid->add_theme_constant_override("h_separation", 10);
    grid->add_theme_constant_override("v_separation", 10);
    grid->set_h_size_flags(SIZE_EXPAND_FILL);
    // Read once before the loop, so the buttons are compared with the same language and the
    // current one gets the check mark.
    const QString current = Locale::current();
    for (const QString& code : Locale::SUPPORTED()) {
        const bool on = code == current;
        Button* b = UiKit::chunky_button(lang_name(code), on ? "primary" : "neutral",
                                         on ? "check" : QString());
        b->set_name("Lang_" + code);
        b->set_h_size_flags(SIZE_EXPAND_FILL);
        // The code is captured by copy, since the loop variable is gone by the time of a press.
        // Pressing the language already in use still emits `changed` and returns to the main view.
        connect(b, &Button::pressed, this, [this, code] {
            UserPrefs::set_lang(code);
            emit changed("lang");
            _go("main");
        });
        grid->add_child(b);
    }
    box->add_child(grid);
}

void SettingsPanel::_avatar_view(VBoxContainer* box) {
    box->add_child(_back());
    box->add_child(UiKit::wrap_label(UiText::t("settings.char_info"), "MutedLabel"));
    auto* cards = new FlowContainer("Characters");
    cards->add_theme_constant_override("h_separation", 14);
    cards->add_theme_constant_override("v_separation", 14);
    cards->set_alignment(FlowContainer::Alignment::Center);
    cards->set_h_size_flags(SIZE_EXPAND_FILL);
    // A character's code also forms its text keys: a new one needs both a "settings.char_" and a
    // "settings.desc_" text, and a sheet that `sheet_for` knows.
    for (const QString& code : UserPrefs::AVATARS()) {
        const bool picked = code == UserPrefs::avatar;
        PanelContainer* card = UiKit::card();
        card->set_name("Char_" + code);
        card->set_custom_minimum_size(QSizeF(320, 0));
        auto* col = new VBoxContainer("Column");
        col->add_theme_constant_override("separation", 8);
        col->alignment = BoxContainer::Alignment::Center;
        card->add_child(col);
        col->add_child(preview(code, QSizeF(140, 170)));
        Label* name = UiKit::label(UiText::t("settings.char_" + code), "CardTitleLabel");
        name->set_horizontal_alignment(HAlign::Center);
        col->add_child(name);
        Label* desc = UiKit::wrap_label(UiText::t("settings.desc_" + code), "SmallLabel");
        desc->set_custom_minimum_size(QSizeF(280, 0));
        desc->set_horizontal_alignment(HAlign::Center);
        col->add_child(desc);
        Button* pick =
            UiKit::chunky_button(UiText::t(picked ? "settings.picked" : "settings.pick"),
                                 picked ? "primary" : "neutral", picked ? "check" : QString());
        pick->set_name("Pick");
        pick->set_custom_minimum_size(QSizeF(200, 64));
        pick->size_flags_horizontal = SIZE_SHRINK_CENTER;
        // The picked character's button stays enabled, so pressing it works as a way back that
        // stores the same choice again.
        connect(pick, &Button::pressed, this, [this, code] {
            UserPrefs::set_avatar(code);
            emit changed("avatar");
            _go("main");
        });
        col->add_child(pick);
        cards->add_child(card);
    }
    box->add_child(cards);
}

}  // namespace tavu
