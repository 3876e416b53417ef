// Large text on the one shared theme restyles and remeasures every live control at once,
// without a rebuild, and switching back gives the very same sizes.

#include "kit_fixture.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"

using namespace tavu;
using namespace tavu::test;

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
    for (size_t i : {0u, 2u, 3u, 4u, 5u})
        EXPECT_GT(large[i].width(), normal[i].width()) << i;
    EXPECT_GT(large[1].height(), normal[1].height());  // the caption under the circle
    EXPECT_GT(label->redraw_count(), redraws);

    UserPrefs::set_text_large(false, theme.get());
    frame();
    EXPECT_EQ(sizes(), normal);
}
