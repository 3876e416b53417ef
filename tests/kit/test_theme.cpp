// The one shared theme: large text on it restyles and remeasures every live control at once,
// without a rebuild, and back exactly; without its file an empty theme stands in.

#include <QTemporaryDir>

#include "kit_fixture.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"

using namespace tavu;
using namespace tavu::test;

// The badge is handed the round button as its target and never added to the row, so it also covers
// a control that hangs on another control.
TEST_F(KitTest, LargeTextRemeasuresLiveControlsAndComesBackExactly) {
    auto* row = new HBoxContainer();
    scene->add_child(row);
    Label* label = UiKit::label("Harvest", "TitleLabel");
    RoundButton* round = UiKit::round_button("build", "Build");
    ResourcePill* pill = UiKit::pill("coin", "12345");
    PanelContainer* chip = UiKit::chip("energy", "2");
    Button* button = UiKit::chunky_button("Collect");
    for (Control* c : std::initializer_list<Control*>{label, round, pill, chip, button})
        row->add_child(c);
    Badge* badge = UiKit::badge(round, "12");
    run(0.5);
    // The order matters below, where sizes are picked by index: 1 is the round button and 5 the
    // badge.
    auto sizes = [&] {
        return std::vector<QSizeF>{label->size(), round->size(),  pill->size(),
                                   chip->size(),  button->size(), badge->size()};
    };
    const std::vector<QSizeF> normal = sizes();
    const int redraws = label->redraw_count();

    const ThemeRef theme = UiKit::theme();
    UserPrefs::set_text_large(true, theme.get());
    frame();
    const std::vector<QSizeF> large = sizes();
    // Index 1 is left out because the round button is judged by its height.
    for (size_t i : {0u, 2u, 3u, 4u, 5u})
        EXPECT_GT(large[i].width(), normal[i].width()) << i;
    EXPECT_GT(large[1].height(), normal[1].height());  // the caption under the circle
    EXPECT_GT(label->redraw_count(), redraws);

    UserPrefs::set_text_large(false, theme.get());
    frame();
    EXPECT_EQ(sizes(), normal);
}

namespace {
int g_theme_warnings = 0;
// A Qt message handler is a plain function and cannot capture, so the count lives at namespace
// scope.
void count_theme_warnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg && text.contains("theme")) ++g_theme_warnings;
}
}  // namespace

TEST_F(KitTest, AMissingThemeGivesAnEmptyOneAndSaysSoOnce) {
    const ThemeRef shared = UiKit::theme();
    EXPECT_EQ(DefaultTheme::get(), shared);
    EXPECT_EQ(UiKit::theme(), shared);
    QTemporaryDir empty;
    // The variable must change before the reset, so that the next request for the theme looks in
    // the empty folder.
    qputenv("TAVU_RES_DIR", empty.path().toUtf8());
    UiKit::reset_theme();
    g_theme_warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(count_theme_warnings);
    const ThemeRef a = UiKit::theme();
    const ThemeRef b = UiKit::theme();
    // The old handler returns before the checks, since a failing ASSERT leaves the test at once.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->type_names().isEmpty());
    EXPECT_EQ(g_theme_warnings, 1);
    qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
    // Without this second reset later tests would still be given the empty theme.
    UiKit::reset_theme();
    EXPECT_FALSE(UiKit::theme()->type_names().isEmpty());
}
