/*
 * Builds the interface theme in code, saves it to a file as a tool, and loads it again at run
 * time. Building sets the base control kinds first and then the variations, which name a base kind
 * and mostly state just what differs from it. Style boxes are made by two helpers, one for flat
 * panels and one for the button set of a tone. Fonts are taken as a complete set or left out, and
 * the tool reports failure when they are missing. System fallback fonts are not part of the build;
 * they are added separately to a theme in memory.
 */
#include "theme_builder.hpp"

#include "chunky_box.hpp"
#include "engine/engine.hpp"
#include "pal.hpp"

#include <cstdio>

namespace tavu {

namespace {

const Color WHITE = Color::white();

// The bar fill: the colour with a darker lip along its bottom.
StyleBoxRef bar_fill(const Color& c) {
    // box gives the four sides a border of 0, and the next line raises only the bottom one to 3,
    // which makes the lip.
    auto b = ThemeBuilder::box(c, 10, Pal::darkened(c, 0.2), 0, 3, 3);
    b->border_width[SIDE_BOTTOM] = 3;
    return b;
}

// The faces for weights 700, 800 and 900; build checks that the three are present before it uses
// any.
struct Fonts {
    FontRef body, bold, heavy;
};

// Writes the chunky button set of one tone onto a kind or variation.
void chunky_set(Theme& t, const QString& type, const Color& f, const Color& e, bool light,
                const FontRef& heavy) {
    auto normal = ChunkyBox::make(f, e, 6, 0);
    auto hover = ChunkyBox::make(Pal::lightened(f, 0.07), e, 6, 0);
    // Hover lightens the face by 7 per cent and pressing darkens it by 5, both with the same edge
    // colour.
    auto pressed = ChunkyBox::make(Pal::darkened(f, 0.05), e, 2, 4);
    // Mixing 78 per cent of the way to a grey leaves a trace of the tone, so disabled buttons of
    // different tones still differ a little.
    auto disabled = ChunkyBox::make(Pal::mixed(f, Color::rgb(0xD9D2C5), 0.78),
                                    Pal::mixed(e, Color::rgb(0xAFA595), 0.8), 6, 0);
    disabled->gloss = 0.1;
    t.set_stylebox("normal", type, normal);
    t.set_stylebox("hover", type, hover);
    t.set_stylebox("pressed", type, pressed);
    // Both pressed states hold the same box, so editing it later through one name would change the
    // other as well.
    t.set_stylebox("hover_pressed", type, pressed);
    t.set_stylebox("disabled", type, disabled);
    t.set_stylebox("focus", type, std::make_shared<StyleBoxEmpty>());
    // Light text is white with a 3 px outline taken from the darkened edge colour; otherwise the
    // text is ink without an outline.
    const Color text = light ? WHITE : Pal::INK;
    for (const char* c : {"font_color", "font_hover_color", "font_pressed_color",
                          "font_hover_pressed_color", "font_focus_color"}) {
        t.set_color(c, type, text);
    }
    t.set_color("font_disabled_color", type, light ? Color::rgb(0xF4F0E8) : Color::rgb(0x9A8F7E));
    t.set_color("font_outline_color", type, light ? Pal::darkened(e, 0.35) : Color::transparent());
    t.set_constant("outline_size", type, light ? 3 : 0);
    t.set_constant("h_separation", type, 8);
    t.set_constant("icon_max_width", type, 36);
    t.set_font_size("font_size", type, 24);
    // An empty font is not stored, so the type has no font entry of its own.
    if (heavy) t.set_font("font", type, heavy);
}

}  // namespace

// Makes a new flat box at each call, with hm as the left and right content margin and vm as the
// top and bottom one. Callers get a box of their own and may change single sides, corners or the
// shadow before handing it to the theme.
std::shared_ptr<StyleBoxFlat> ThemeBuilder::box(const Color& bg, double radius, const Color& border,
                                                double border_width, double hm, double vm,
                                                bool shadow) {
    auto b = std::make_shared<StyleBoxFlat>();
    b->bg_color = bg;
    b->set_corner_radius_all(radius);
    b->set_border_width_all(border_width);
    b->border_color = border;
    b->content_margin[SIDE_LEFT] = b->content_margin[SIDE_RIGHT] = hm;
    b->content_margin[SIDE_TOP] = b->content_margin[SIDE_BOTTOM] = vm;
    b->anti_aliasing = true;
    if (shadow) {
        b->shadow_color = Color(0.23f, 0.16f, 0.10f, 0.22f);
        b->shadow_size = 8;
        b->shadow_offset = QPointF(0, 4);
    }
    return b;
}

// Picks a file by threshold, so weights between the steps use the lower one: 850 gives ExtraBold,
// and anything under 800 gives Bold, including the 700 of the body text.
QString ThemeBuilder::font_file(int weight) {
    if (weight >= 900) return "assets/fonts/Nunito-Black.ttf";
    if (weight >= 800) return "assets/fonts/Nunito-ExtraBold.ttf";
    return "assets/fonts/Nunito-Bold.ttf";
}

FontRef ThemeBuilder::font(int weight) {
    return Font::from_file(font_file(weight), weight);
}

ThemeRef ThemeBuilder::build() {
    ChunkyBox::register_type();
    auto theme = std::make_shared<Theme>();
    Theme& t = *theme;
    const Fonts fonts{font(700), font(800), font(900)};
    // The fonts count only as a set. If one is missing, none is assigned and default_font stays
    // unset, which run_tool takes as its sign of failure.
    const bool have_fonts = fonts.body && fonts.bold && fonts.heavy;
    auto set_font = [&](const QString& type, const FontRef& f) {
        // Skips the entry when the set is incomplete, so the calls below need no check of their
        // own.
        if (have_fonts) t.set_font("font", type, f);
    };
    if (have_fonts) t.default_font = fonts.bold;
    t.default_font_size = 24;

    // Base control kinds.
    t.set_color("font_color", "Label", Pal::INK);
    t.set_color("font_outline_color", "Label", Color::transparent());
    t.set_constant("line_spacing", "Label", 0);
    t.set_constant("outline_size", "Label", 0);
    set_font("Label", fonts.body);
    t.set_font_size("font_size", "Label", 24);

    t.set_stylebox("panel", "PanelContainer",
                   box(Pal::PANEL, 28, Pal::PANEL_EDGE, 3, 20, 16, true));
    t.set_stylebox("panel", "Panel", box(Pal::PANEL, 28, Pal::PANEL_EDGE, 3, 16, 10));

    // The neutral tone fills the base kind itself, with dark text. The toned variations further
    // down write their own full set over it with light text.
    chunky_set(t, "Button", Pal::face("neutral"), Pal::edge("neutral"), false,
               have_fonts ? fonts.heavy : nullptr);

    t.set_stylebox("background", "ProgressBar",
                   box(Color(0.23f, 0.16f, 0.10f, 0.16f), 12, Color::transparent(), 0, 3, 3));
    t.set_stylebox("fill", "ProgressBar", bar_fill(Pal::PRIMARY));

    // The same box serves the normal and read-only states. The focus box repeats its radius,
    // border width and margins and changes only the border colour, so the text does not shift when
    // the field gains focus.
    auto field = box(WHITE, 18, Pal::PANEL_EDGE, 3, 16, 8);
    t.set_stylebox("normal", "LineEdit", field);
    t.set_stylebox("read_only", "LineEdit", field);
    t.set_stylebox("focus", "LineEdit", box(WHITE, 18, Pal::PRIMARY, 3, 16, 8));
    t.set_color("font_color", "LineEdit", Pal::INK);
    t.set_color("font_placeholder_color", "LineEdit", Color::rgb(0xB8A58C));
    t.set_color("caret_color", "LineEdit", Pal::PRIMARY_DARK);
    t.set_color("selection_color", "LineEdit", Pal::PRIMARY.with_alpha(0.35f));
    t.set_font_size("font_size", "LineEdit", 26);

    t.set_type_variation("TooltipPanel", "PanelContainer");
    t.set_stylebox("panel", "TooltipPanel",
                   box(Color(0.16f, 0.11f, 0.06f, 0.94f), 14, Color::transparent(), 0, 12, 6));
    t.set_type_variation("TooltipLabel", "Label");
    t.set_color("font_color", "TooltipLabel", WHITE);
    t.set_font_size("font_size", "TooltipLabel", 18);

    // Both directions get the same look. The grabber becomes more opaque under the pointer and
    // takes the primary colour while it is dragged.
    for (const char* bar : {"VScrollBar", "HScrollBar"}) {
        const Color ink(0.23f, 0.16f, 0.10f, 0.08f);
        t.set_stylebox("scroll", bar, box(ink, 6, Color::transparent(), 0, 3, 3));
        t.set_stylebox("grabber", bar,
                       box(ink.with_alpha(0.30f), 6, Color::transparent(), 0, 4, 4));
        t.set_stylebox("grabber_highlight", bar,
                       box(ink.with_alpha(0.45f), 6, Color::transparent(), 0, 4, 4));
        t.set_stylebox("grabber_pressed", bar, box(Pal::PRIMARY, 6, Color::transparent(), 0, 4, 4));
    }

    auto line = std::make_shared<StyleBoxLine>();
    line->color = Color(0.23f, 0.16f, 0.10f, 0.12f);
    line->thickness = 2;
    t.set_stylebox("separator", "HSeparator", line);
    t.set_constant("separation", "HSeparator", 14);
    t.set_constant("separation", "VBoxContainer", 10);
    t.set_constant("separation", "HBoxContainer", 10);
    t.set_constant("h_separation", "GridContainer", 14);
    t.set_constant("v_separation", "GridContainer", 14);
    t.set_constant("h_separation", "HFlowContainer", 12);
    t.set_constant("v_separation", "HFlowContainer", 8);

    // Label variations: size, colour, font, and for the outlined ones outline colour and size.
    struct LabelVar {
        const char* name;
        int size;
        Color color;
        FontRef font;
        Color outline;
        int outline_px;
    };
    const Color deep(0.06f, 0.15f, 0.17f, 0.9f), brown(0.10f, 0.07f, 0.04f, 0.55f);
    // One row for each variation, in the order of the fields above. An outline size of 0 means
    // that the row sets no outline, and its empty colour is then not used.
    const LabelVar labels[] = {
        {"TitleLabel", 30, Pal::INK, fonts.heavy, {}, 0},
        {"BigLabel", 44, Pal::INK, fonts.heavy, {}, 0},
        {"SmallLabel", 18, Pal::MUTED, fonts.bold, {}, 0},
        {"MutedLabel", 22, Pal::MUTED, fonts.body, {}, 0},
        {"CardTitleLabel", 22, Pal::INK, fonts.heavy, {}, 0},
        {"ChipLabel", 18, Pal::INK, fonts.heavy, {}, 0},
        {"ChipLightLabel", 18, WHITE, fonts.heavy, {}, 0},
        {"ToastLabel", 22, WHITE, fonts.heavy, {}, 0},
        {"BannerLabel", 24, WHITE, fonts.heavy, Color::rgb(0x8F3514), 6},
        {"RoundLabel", 18, WHITE, fonts.heavy, deep, 2},
        {"PillLabel", 26, WHITE, fonts.heavy, deep, 3},
        {"PillSmallLabel", 20, WHITE, fonts.heavy, deep, 2},
        {"BadgeLabel", 16, WHITE, fonts.heavy, Color::rgb(0xA3242A), 3},
        {"SheetTitleLabel", 32, WHITE, fonts.heavy, brown, 3},
        {"RibbonLabel", 30, WHITE, fonts.heavy, brown, 3},
        {"CountLabel", 18, WHITE, fonts.heavy, Color(0.12f, 0.08f, 0.04f, 0.9f), 6},
        {"HeroLabel", 40, WHITE, fonts.heavy, Color(0.12f, 0.08f, 0.04f, 0.8f), 8},
    };
    for (const auto& l : labels) {
        t.set_type_variation(l.name, "Label");
        t.set_font_size("font_size", l.name, l.size);
        t.set_color("font_color", l.name, l.color);
        set_font(l.name, l.font);
        // Rows without an outline leave these entries out and so keep the transparent colour and
        // size 0 set for the base Label.
        if (l.outline_px > 0) {
            t.set_color("font_outline_color", l.name, l.outline);
            t.set_constant("outline_size", l.name, l.outline_px);
        }
    }

    // Panel variations.
    auto panel = [&](const char* name, const StyleBoxRef& b) {
        t.set_type_variation(name, "PanelContainer");
        t.set_stylebox("panel", name, b);
    };
    const Color none = Color::transparent();
    {
        auto sheet = box(Pal::PANEL, 28, none, 0, 0, 0);
        // Only the upper corners stay rounded. Their radius of 28 equals that of SheetHeaderPanel,
        // so a header laid along the top of the sheet follows the same curve; change the two
        // together.
        sheet->corner_radius[CORNER_BOTTOM_LEFT] = sheet->corner_radius[CORNER_BOTTOM_RIGHT] = 0;
        sheet->shadow_color = Color(0, 0, 0, 0.25f);
        sheet->shadow_size = 18;
        sheet->shadow_offset = QPointF(0, -2);
        panel("SheetPanel", sheet);
    }
    panel("SheetHeaderPanel", box(Pal::PRIMARY, 28, none, 0, 16, 10));
    panel("DialogCardPanel", box(Pal::PANEL, 30, WHITE, 5, 28, 22, true));
    auto card = box(WHITE, 20, Color::rgb(0xEADBC2), 2, 14, 12);
    card->shadow_color = Color(0.35f, 0.24f, 0.12f, 0.14f);
    card->shadow_size = 4;
    card->shadow_offset = QPointF(0, 3);
    panel("CardPanel", card);
    {
        // The copy keeps the card's fill, margins, corners and shadow. Changing card itself would
        // alter the very box just handed to CardPanel. The cast is needed to reach the border
        // fields and holds because card is a flat box.
        auto sel = std::static_pointer_cast<StyleBoxFlat>(card->duplicate());
        sel->border_color = Pal::PRIMARY;
        // The border grows from 2 to 4 while the content margins stay at 14 and 12 as copied.
        sel->set_border_width_all(4);
        panel("CardSelPanel", sel);
    }
    panel("CardLockedPanel", box(Color::rgb(0xF3EADB), 20, Color::rgb(0xE2D3BA), 2, 14, 12));
    panel("WellPanel", box(Color::rgb(0xF6E7CB), 20, none, 0, 14, 12));
    panel("ChipPanel", box(Color::rgb(0xFFF1D6), 14, Pal::PANEL_EDGE, 2, 8, 2));
    panel("ChipOkPanel", box(Color::rgb(0xE4F7EA), 14, Color::rgb(0x9ED8B2), 2, 8, 2));
    panel("ChipBadPanel", box(Color::rgb(0xFDE6E6), 14, Color::rgb(0xF0A9AB), 2, 8, 2));
    panel("ChipDarkPanel", box(Color(0, 0, 0, 0.38f), 16, Color(1, 1, 1, 0.14f), 2, 10, 3));
    panel("BadgePanel", box(Pal::PRIMARY, 26, Pal::PRIMARY_DARK, 3, 14, 6));
    for (const auto& [name, fill, lip] :
         {std::tuple{"BannerPanel", Pal::ACCENT, Pal::ACCENT_DARK},
          std::tuple{"BannerOkPanel", Pal::PRIMARY, Pal::PRIMARY_DARK}}) {
        auto b = box(fill, 26, lip, 0, 18, 8, true);
        // The other three sides keep the width 0 passed to box, so the darker colour shows only as
        // a lip along the bottom.
        b->border_width[SIDE_BOTTOM] = 6;
        panel(name, b);
    }
    panel("ToastPanel",
          box(Color(0.16f, 0.11f, 0.06f, 0.9f), 24, Color(1, 1, 1, 0.12f), 2, 24, 10));
    panel("SegmentPanel", box(Color::rgb(0xEFDDBB), 22, none, 0, 5, 5));
    {
        auto bubble = box(Pal::PANEL, 28, WHITE, 4, 16, 12);
        bubble->shadow_color = Color(0.1f, 0.06f, 0.02f, 0.3f);
        bubble->shadow_size = 12;
        bubble->shadow_offset = QPointF(0, 6);
        panel("BubblePanel", bubble);
    }
    panel("SpeechPanel", box(WHITE, 26, Color::rgb(0xE8D9BF), 3, 20, 14, true));
    // A panel that draws nothing, for containers that need the kind but not its look.
    panel("ClearPanel", std::make_shared<StyleBoxEmpty>());

    // Button variations.
    for (const auto& tone : Pal::TONES) {
        // "neutral" maps to the base kind, which is already filled above. Without the skip, Button
        // would be made a variation of itself and its dark text replaced by light. The wrappers
        // make this a comparison of the characters and not of two pointers.
        if (QLatin1String(tone.variation) == QLatin1String(Pal::BUTTON_KIND)) continue;
        t.set_type_variation(tone.variation, "Button");
        chunky_set(t, tone.variation, tone.face, tone.edge, true,
                   have_fonts ? fonts.heavy : nullptr);
    }
    // This name adds no entries of its own here and leans on Button for its look; CloseButton does
    // the same with AccentButton, which is itself a variation of Button.
    t.set_type_variation("NeutralButton", "Button");
    t.set_type_variation("CloseButton", "AccentButton");

    t.set_type_variation("TabButton", "Button");
    {
        const QString tab = "TabButton";
        // The idle box is fully transparent but has the same margins, 18 and 8, as the hover box,
        // so the caption stays in place when the pointer enters.
        auto idle = box(WHITE.with_alpha(0), 18, none, 0, 18, 8);
        t.set_stylebox("normal", tab, idle);
        t.set_stylebox("disabled", tab, idle);
        t.set_stylebox("hover", tab, box(WHITE.with_alpha(0.35f), 18, none, 0, 18, 8));
        auto sel = ChunkyBox::make(Pal::PRIMARY, Pal::PRIMARY_DARK, 5, 0, 18, 6, 18);
        sel->content_margin[SIDE_BOTTOM] = 11;
        sel->shadow = 0;
        t.set_stylebox("pressed", tab, sel);
        // A selected tab looks the same with and without the pointer over it, in its box as well
        // as in its text colour.
        t.set_stylebox("hover_pressed", tab, sel);
        t.set_stylebox("focus", tab, std::make_shared<StyleBoxEmpty>());
        t.set_color("font_color", tab, Pal::MUTED);
        t.set_color("font_hover_color", tab, Pal::INK);
        t.set_color("font_pressed_color", tab, WHITE);
        t.set_color("font_hover_pressed_color", tab, WHITE);
        t.set_color("font_outline_color", tab, Pal::darkened(Pal::PRIMARY_DARK, 0.3));
        t.set_constant("outline_size", tab, 0);
        t.set_font_size("font_size", tab, 22);
    }

    t.set_type_variation("LinkButton2", "Button");
    {
        auto empty = std::make_shared<StyleBoxEmpty>();
        // The empty box is set for each of the six states to replace the raised boxes of the base
        // Button; a state left out would bring the base one back. The states then differ by text
        // colour alone.
        for (const char* s : {"normal", "hover", "pressed", "hover_pressed", "disabled", "focus"}) {
            t.set_stylebox(s, "LinkButton2", empty);
        }
        t.set_color("font_color", "LinkButton2", Pal::MUTED);
        t.set_color("font_hover_color", "LinkButton2", Pal::INK);
        t.set_color("font_pressed_color", "LinkButton2", Pal::INK);
        t.set_constant("outline_size", "LinkButton2", 0);
    }

    // Bar variations; all but the head-up bar keep the base background.
    const std::pair<const char*, Color> bars[] = {
        {"XpBar", Pal::GOLD},         {"EnergyBar", Pal::ENERGY_DARK},
        {"StorageBar", Pal::PRIMARY}, {"StorageFullBar", Pal::ERROR},
        {"GrowBar", Pal::SUCCESS},
    };
    for (const auto& [name, c] : bars) {
        t.set_type_variation(name, "ProgressBar");
        // Only the fill is set, so a change to the base ProgressBar background reaches these bars
        // too.
        t.set_stylebox("fill", name, bar_fill(c));
    }
    t.set_type_variation("HudBar", "ProgressBar");
    // Both boxes have margins of 0 where the base bar has 3, and the fill is a plain box without
    // the lip that bar_fill adds.
    t.set_stylebox("background", "HudBar", box(Color(0, 0, 0, 0.45f), 6, none, 0, 0, 0));
    t.set_stylebox("fill", "HudBar", box(Pal::GOLD, 6, none, 0, 0, 0));
    return theme;
}

ThemeRef ThemeBuilder::load(const QString& path) {
    // Comes before the file is read, because a saved theme holds boxes of this type.
    ChunkyBox::register_type();
    return Theme::load(path);
}

void ThemeBuilder::add_runtime_fallbacks(const ThemeRef& theme) {
    // The mark is kept in the theme's own meta data, so a second call with the same theme changes
    // nothing. An empty theme and a run without a display are left alone.
    if (!theme || theme->meta.contains(FALLBACK_MARK) || Engine::is_headless()) return;
    theme->meta.insert(FALLBACK_MARK, true);
    // One face for Chinese, Japanese and Korean text; the names cover fonts found on different
    // platforms.
    auto cjk =
        Font::system({"Hiragino Sans", "Heiti SC", "Noto Sans CJK SC", "Noto Sans CJK JP",
                      "Noto Sans SC", "Noto Sans JP", "Droid Sans Fallback", "Microsoft YaHei",
                      "Yu Gothic", "Apple SD Gothic Neo", "Malgun Gothic"},
                     700);
    for (const FontRef& f : theme->all_fonts()) {
        // A font that already has fallbacks keeps them as they are, and the others share this one
        // face.
        if (f->fallbacks.empty()) f->fallbacks.push_back(cjk);
    }
    // Announced once, after the last font is done, since text containing these characters may now
    // measure differently.
    theme->emit_changed();
}

int ThemeBuilder::run_tool(const QString& path) {
    // build sets the default font only when the three files were loaded, so the single test below
    // covers them all. When it fails, save is not called and no theme is written.
    const ThemeRef theme = build();
    // A theme without its fonts would draw every screen in the platform font: not a success.
    const Error err = theme->default_font ? theme->save(path) : Error::MissingFont;
    // Prints the numeric error code, while the return value is reduced to 0 for success and 1 for
    // any failure, in the manner of an exit status.
    std::printf("theme saved: %d\n", code(err));
    // Pushes the line out at once, so a program reading the output need not wait for the buffer to
    // fill.
    std::fflush(stdout);
    return err == Error::Ok ? 0 : 1;
}

}  // namespace tavu
