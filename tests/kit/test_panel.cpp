// The panel base's life cycle: when it builds, what it announces, and when it only runs its
// live updaters; and the dialog panel shown in a centre card.

#include "kit_fixture.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_panel.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// A panel whose title, signature and row count the test can change at will, and which counts its
// builds and updater runs.
class Probe : public UiPanel {
  public:
    // Compared on each tick: a new value means a rebuild, an equal one just runs the updaters.
    QString sig = "a";
    QString title = "First";
    int builds = 0, updates = 0, rows = 0;
    QString title_at_build;
    QStringList announced;
    QString last_announced;

    // Connected in the constructor, before any open(), so the very first announcement is caught.
    Probe() {
        connect(this, &UiPanel::title_changed, this, [this](const QString& t) {
            announced << t;
            last_announced = t;
        });
    }

  protected:
    QString _title() override { return title; }
    QString _signature() override { return sig; }
    void _build(VBoxContainer* box) override {
        ++builds;
        // Keeps what had been announced by the time the build began, which shows the order of the
        // two.
        title_at_build = last_announced;
        for (int i = 0; i < rows; ++i)
            box->add_child(UiKit::label(QString("Row %1").arg(i)));
        // Added again by each build, so the panel has to clear the list first. Otherwise the
        // second build would leave two updaters and a tick would count twice.
        _dyn.push_back([this] { ++updates; });
    }
};

class PanelTest : public KitTest {
  protected:
    // The chrome is chosen before the panel enters the tree and is opened.
    Probe* probe(UiPanel::Chrome chrome = UiPanel::Chrome::SHEET) {
        auto* p = new Probe();
        p->chrome = chrome;
        scene->add_child(p);
        return p;
    }
};

}  // namespace

TEST_F(PanelTest, OpeningAlwaysBuildsAndATickOnlyRunsTheUpdaters) {
    Probe* p = probe();
    EXPECT_FALSE(p->is_visible());
    EXPECT_EQ(p->body(), nullptr);
    p->open();
    // The signature has not changed, yet open() builds again; only ticks compare it.
    p->open();
    EXPECT_EQ(p->builds, 2);
    EXPECT_EQ(p->updates, 2);  // once after each build
    emit game()->state_changed();
    EXPECT_EQ(p->builds, 2);
    EXPECT_EQ(p->updates, 3);
    p->sig = "b";
    emit game()->state_changed();
    EXPECT_EQ(p->builds, 3);
    // The signature is still "b": a change of language is a reason to rebuild by itself.
    Locale::set_language("ru");
    emit game()->state_changed();
    EXPECT_EQ(p->builds, 4);
    Locale::set_language("en");

    p->close();
    emit game()->state_changed();
    // Two opens, one plain tick and two rebuilding ticks make 5; the tick after close() adds
    // nothing.
    EXPECT_EQ(p->updates, 5);
    // Moving it around the tree connects nothing twice.
    scene->remove_child(p);
    scene->add_child(p);
    p->open();
    const int before = p->updates;
    emit game()->state_changed();
    // Exactly one more: a second connection made on re-entering the tree would run the updater
    // twice.
    EXPECT_EQ(p->updates, before + 1);
}

TEST_F(PanelTest, AGoneSubjectAsksToCloseAndBuildsNothing) {
    Probe* p = probe();
    // This special signature says that the thing the panel shows no longer exists. The panel then
    // asks to be closed, and whoever hosts it has to act on that.
    p->sig = UiPanel::GONE;
    int requests = 0;
    QObject::connect(p, &UiPanel::close_requested, [&] { ++requests; });
    p->open();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(p->builds, 0);
    // The leading control character keeps an ordinary signature from matching it by accident.
    EXPECT_EQ(UiPanel::GONE, QString(QChar(1)) + "gone");
}

TEST_F(PanelTest, TheTitleIsAnnouncedBeforeTheBuildAndOnlyWhenItChanges) {
    Probe* p = probe(UiPanel::Chrome::WINDOW);
    p->open();
    EXPECT_EQ(p->announced, QStringList{"First"});
    EXPECT_EQ(p->title_at_build, "First");  // the build sees the new title
    EXPECT_TRUE(p->title_label()->is_visible_in_tree());
    p->open();
    EXPECT_EQ(p->announced.size(), 1);
    p->title = "Second";
    p->open();
    p->title = "First";
    p->open();
    // Only the last title is compared, so going back to an earlier one is announced again.
    EXPECT_EQ(p->announced, (QStringList{"First", "Second", "First"}));
    p->title = "";
    p->open();
    EXPECT_FALSE(p->close_button()->is_visible_in_tree());  // a window without a title: no head
}

TEST_F(PanelTest, ARebuildKeepsTheScrollOffsetAndFreesTheOldBodyAtTheEndOfTheFrame) {
    auto* p = new Probe();
    p->use_scroll = true;
    p->chrome = UiPanel::Chrome::WINDOW;
    p->panel_size = QSizeF(400, 200);
    // 40 rows in a panel 200 high make the content long enough to scroll by more than 300.
    p->rows = 40;
    scene->add_child(p);
    p->open();
    // The scroll range is known only after a layout.
    run(0.05);
    ASSERT_NE(p->scroll(), nullptr);
    ASSERT_GT(p->scroll()->max_scroll().y(), 300);
    p->scroll()->set_v_scroll(300);
    // Watches one row of the old body, to tell detached from freed: refresh() takes it out of the
    // tree at once, the end of the frame deletes it.
    Ref<Node> old_row(p->body()->child(0));
    p->sig = "changed";
    p->refresh();
    EXPECT_FALSE(old_row.isNull());  // still whole for handlers running in this frame
    EXPECT_EQ(old_row->parent(), nullptr);
    frame();
    EXPECT_TRUE(old_row.isNull());
    // Read after the frame, when the new rows have been laid out and an offset of 300 is possible
    // again.
    EXPECT_DOUBLE_EQ(p->scroll()->v_scroll(), 300);
    EXPECT_EQ(p->body()->child_count(), 40);
}

TEST_F(PanelTest, DialogPanelBuildsOnceForOneTitleAndBuilderAndAsksToCloseOnOk) {
    auto* dialog = new DialogPanel();
    scene->add_child(dialog);
    int built = 0;
    auto builder = [&built](VBoxContainer* box) {
        ++built;
        box->add_child(UiKit::label("Body"));
    };
    dialog->setup("Level up!", builder);
    dialog->open();
    // The dialog hides its own close button and the card cannot be dismissed, so OK is the way
    // out.
    EXPECT_FALSE(dialog->close_button()->is_visible());
    CenterCard* card = CenterCard::open(scene, dialog, dialog->title_text(), "sky", "gem");
    EXPECT_FALSE(card->dismissable);
    run(0.5);
    // Title and builder have not changed, so the ticks find nothing to rebuild. The explicit
    // open() below builds even for the same pair.
    for (int i = 0; i < 3; ++i)
        emit game()->state_changed();
    EXPECT_EQ(built, 1);
    dialog->setup("Level up!", builder);
    dialog->open();
    EXPECT_EQ(built, 2);
    // The OK button is the body's last child.
    int requests = 0;
    QObject::connect(dialog, &UiPanel::close_requested, [&] { ++requests; });
    auto* ok = qobject_cast<Button*>(dialog->body()->child(dialog->body()->child_count() - 1));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    emit ok->pressed();
    // The button only sends the request; closing the card is up to the listener.
    EXPECT_EQ(requests, 1);

    // Without a builder: the title in the card and only the button.
    dialog->setup("Empty", {});
    dialog->open();
    EXPECT_EQ(dialog->body()->child_count(), 1);
}

TEST_F(PanelTest, EmptyStatesAndCarousels) {
    VBoxContainer* with_icon = UiPanel::empty_state("inventory", "Nothing here");
    VBoxContainer* text_only = UiPanel::empty_state("", "Nothing here", 120);
    EXPECT_EQ(with_icon->child_count(), 2);
    EXPECT_EQ(text_only->child_count(), 1);
    EXPECT_DOUBLE_EQ(text_only->custom_minimum_size().height(), 120);
    // Lets pointer input pass through the message to what lies behind it.
    EXPECT_EQ(with_icon->mouse_filter, MouseFilter::Ignore);
    auto [scroll, row] = UiPanel::carousel(14);
    EXPECT_EQ(row->parent(), scroll);
    EXPECT_EQ(row->get_theme_constant("separation"), 14);
    EXPECT_DOUBLE_EQ(scroll->scroll_deadzone, 14);
    // These were never added to the tree, so the test deletes them itself. The row is left to its
    // parent, the scroll area.
    delete with_icon;
    delete text_only;
    delete scroll;
}
