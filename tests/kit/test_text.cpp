// Display texts and the builders that read the live island, in the game data's own order.

#include <QFile>

#include "core/defs.hpp"
#include "core/sim.hpp"
#include "kit_fixture.hpp"
#include "ui/kit/ui_text.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class TextTest : public KitTest {
  protected:
    // Sets what the island owns of an item (coins are the balance).
    void own(const char* id, int64_t n) {
        IslandState& s = *game()->island;
        // Coins are a field of their own and not part of the inventory, so they need a separate
        // branch.
        if (std::string_view(id) == "coins") {
            s.coins = n;
        } else {
            s.inventory.set(id, n);
        }
    }
    // Keeps the entries in the order given, which the cost and reward tests rely on. The values
    // are doubles, so a fractional amount can be passed as well.
    static Json dict(std::initializer_list<std::pair<const char*, double>> entries) {
        Json d = Json::object();
        for (const auto& [k, v] : entries)
            d[k] = v;
        return d;
    }
};

}  // namespace

TEST_F(TextTest, DurationsAndClocks) {
    struct Case {
        int64_t seconds;
        const char* time;
        const char* clock;
    };
    // The text shows at most two units and drops those that are zero: 3725 s is 1 h 2 min 5 s and
    // loses its seconds, while the clock keeps them as 1:02:05. Negative times count as 0.
    const Case cases[] = {
        {3661, "1 h 1 min", "1:01:01"},
        {3600, "1 h", "1:00:00"},
        {60, "1 min", "01:00"},
        {59, "59 s", "00:59"},
        {65, "1 min 5 s", "01:05"},
        {3725, "1 h 2 min", "1:02:05"},
        {0, "0 s", "00:00"},
        {-5, "0 s", "00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiText::fmt_time(c.seconds), c.time) << c.seconds;
        EXPECT_EQ(UiText::fmt_clock(c.seconds), c.clock) << c.seconds;
    }
}

TEST_F(TextTest, NamesAndErrorsFallBackInOrder) {
    EXPECT_EQ(UiText::err_text("no_energy"), "Not enough energy");
    EXPECT_EQ(UiText::err_text("never_heard_of_it"), Locale::translate("err.unknown"));
    // A missing text comes back as its own key, so this makes sure that the comparison above was
    // not between two keys.
    EXPECT_NE(Locale::translate("err.unknown"), "err.unknown");
    // The catalogue's entry, then the game data's name, then the id.
    QTemporaryDir po;
    QFile f(po.filePath("en.po"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "msgid \"name.plank\"\nmsgstr \"Board\"\n\n"
        "msgid \"name.wood\"\nmsgstr \"name.wood\"\n");
    f.close();
    // Set after the file is closed, so its contents are fully written when the catalogue is read.
    Locale::set_catalogue_dir(po.path());
    EXPECT_EQ(UiText::name_of("plank"), "Board");
    EXPECT_EQ(UiText::name_of("wood"), "Odun");  // a text equal to its key counts as missing
    // Neither the catalogue nor the game data knows it, so the id itself is shown.
    EXPECT_EQ(UiText::name_of("no_such_thing"), "no_such_thing");
    EXPECT_EQ(UiText::item_name("tree"), "Ağaç");
}

TEST_F(TextTest, CostsFollowTheDictionaryOrderAndTruncate) {
    own("wood", 3);
    own("plank", 0);
    own("coins", 50);
    // Deliberately not alphabetical, to show that the order is kept. The 2.9 is cut to 2, not
    // rounded to 3.
    const Json cost = dict({{"wood", 2.9}, {"coins", 10}, {"plank", 1}});
    const QString coins = UiText::name_of("coins");
    EXPECT_EQ(UiText::cost_text(cost), "2 Wood + 10 " + coins + " + 1 Plank");
    // The amounts owned, in the order of the cost and not of the inventory: 3 wood, 50 coins, 0
    // planks. A change in one of them changes the signature.
    EXPECT_EQ(UiKit::counts_sig(cost), (std::vector<int64_t>{3, 50, 0}));
    EXPECT_TRUE(UiKit::counts_sig(Json::object()).empty());

    FlowContainer* row = UiKit::cost_row(cost, true, 32, true);
    scene->add_child(row);
    QStringList texts;
    for (Node* chip : row->children())
        texts << chip->find_child_of<Label>("Text")->text();
    // Each chip reads owned/needed, so wood is 3/2 with the need cut to 2.
    EXPECT_EQ(texts, (QStringList{"Wood 3/2", coins + " 50/10", "Plank 0/1"}));
    // The row's first child of each chip is the item's picture, even for coins.
    EXPECT_NE(qobject_cast<ItemIcon*>(row->child(1)->child(0)->child(0)), nullptr);
}

TEST_F(TextTest, CostChipsShowOwnedCountsAndColourBlindMarks) {
    own("wood", 3);
    // Loaded first, so that a later first load cannot replace the mark setting made on the next
    // line.
    UserPrefs::ensure_loaded();
    UserPrefs::cb_marks = true;
    struct Case {
        int64_t need;
        bool show_owned;
        const char* text;
        const char* variation;
        Color colour;
    };
    // With 3 owned, a need of 5 is short and a need of exactly 3 is met. The signs + and ! say the
    // same as the colours for those who cannot tell them apart. Without the owned count there is
    // neither sign nor colour.
    const Case cases[] = {
        {5, true, "! 3/5", "ChipBadPanel", Pal::RED},
        {3, true, "+ 3/3", "ChipOkPanel", Pal::GREEN},
        {5, false, "5", "ChipPanel", Color::transparent()},
    };
    for (const Case& c : cases) {
        PanelContainer* chip = UiKit::cost_chip("wood", c.need, c.show_owned);
        auto* text = chip->find_child_of<Label>("Text");
        EXPECT_EQ(text->text(), c.text);
        EXPECT_EQ(chip->theme_type_variation(), c.variation);
        // Looked up with count() first, because operator[] would add an override that was not
        // there. Transparent stands for no override.
        EXPECT_EQ(text->color_overrides.count("font_color") ? text->color_overrides["font_color"]
                                                            : Color::transparent(),
                  c.colour);
        delete chip;
    }
}

TEST_F(TextTest, RewardRowsUseUiIconsOnlyForExperienceAndEnergy) {
    const Json rewards = dict({{"xp", 5}, {"coins", 3}, {"energy", 2}});
    FlowContainer* row = UiKit::reward_row(rewards);
    std::vector<bool> item_icons;
    QStringList texts;
    for (Node* chip : row->children()) {
        // The first child of a chip is its box, and the first child of that is the picture. Coins
        // use an item picture, experience and energy do not.
        item_icons.push_back(qobject_cast<ItemIcon*>(chip->child(0)->child(0)) != nullptr);
        texts << chip->find_child_of<Label>("Text")->text();
    }
    EXPECT_EQ(item_icons, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(texts, (QStringList{"+5", "+3", "+2"}));
    delete row;
}

namespace {
// Takes every action with a place, as the island view does before the avatar walks there.
class StandInRunner : public Node, public TaskRunner {
  public:
    int queued = 0;
    bool queue_task(Cell, const Json&) override {
        ++queued;
        // Accepts whatever it is given but carries nothing out, so a queued action leaves the
        // island unchanged.
        return true;
    }
};
}  // namespace

TEST_F(TextTest, RepairRunsItsCallbackWhenTheActionIsTakenAndNeverOnAFailure) {
    Game* g = game();
    IslandState& s = *g->island;
    const Amounts cost = g->defs->balance.storm.repair_cost;
    // Exactly the price and nothing more, which must be enough to enable the button.
    for (const auto& [id, n] : cost)
        own(id.c_str(), n);
    Building damaged;
    damaged.uid = 900;
    damaged.def = "campfire";
    damaged.x = damaged.y = 5;
    damaged.damaged_at = 1;
    s.buildings[900] = damaged;
    // The buildings were changed directly, so the state has to be told, here and again after the
    // erase below.
    s.mark_buildings_changed();
    auto* runner = new StandInRunner();
    scene->add_child(runner);

    int done = 0;
    auto* box = new VBoxContainer();
    scene->add_child(box);
    UiKit::add_repair(box, 900, [&] { ++done; });
    // One call adds three children, the button last; the index 5 further down counts on this.
    ASSERT_EQ(box->child_count(), 3);
    auto* button = qobject_cast<Button*>(box->child(2));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->is_disabled());

    g->task_runner = runner;
    emit button->pressed();
    EXPECT_EQ(runner->queued, 1);
    // The building is still damaged at this point: the callback means that the action was
    // accepted, not that it is finished.
    EXPECT_EQ(done, 1);  // a queued answer counts as taken

    // Gone: the action applies at once, the rules refuse it, and the callback stays silent.
    g->task_runner = nullptr;
    // The button outlives its building and can still be pressed, so the refusal has to come from
    // the rules.
    s.buildings.erase(900);
    s.mark_buildings_changed();
    emit button->pressed();
    EXPECT_EQ(done, 1);

    for (const auto& [id, n] : cost)
        own(id.c_str(), 0);
    // Called without a callback, which is optional. With nothing owned, the second button comes up
    // disabled; it is child 5, after the three from the first call and two more.
    UiKit::add_repair(box, 900);
    EXPECT_TRUE(qobject_cast<Button*>(box->child(5))->is_disabled());
}
