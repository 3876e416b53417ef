/*
 * Shows samples of the kit's widgets on one screen and opens overlays, toasts and flying rewards
 * as the arguments ask. The constructor lays out the gallery inside the safe area; _ready() then
 * reads the arguments, since its overlays and timers need the scene in the tree. _build_gallery()
 * stores the coin pill and the Orders button that fly() later uses as targets, so it has to run
 * first.
 */
#include "ui/kit_demo.hpp"

#include "engine/dev_scenes.hpp"
#include "engine/scene_tree.hpp"
#include "services/options.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/fx.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_panel.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// A bubble panel that draws its tail under its middle.
class DemoBubble : public PanelContainer {
  public:
    DemoBubble() : PanelContainer("Bubble") {
        set_theme_type_variation("BubblePanel");
        // The tail sits at half the width, so a new size moves it and the bubble has to be drawn
        // again.
        connect(this, &Control::resized, this, [this] { queue_redraw(); });
    }
    void _draw() override {
        // The panel goes first so that the tail is painted over it.
        PanelContainer::_draw();
        BubbleMenu::draw_tail(this, size().width() / 2, false);
    }
};

HBoxContainer* row(double separation = -1) {
    auto* r = new HBoxContainer("Row");
    // A negative value keeps the separation of the theme; a given one is cut to whole units.
    if (separation >= 0) r->add_theme_constant_override("separation", int(separation));
    r->mouse_filter = MouseFilter::Ignore;
    return r;
}

}  // namespace

void KitDemo::register_scene() {
    DevScenes::add(NAME, [] { return new KitDemo(); }, {"--no-save", "--offline"});
}

KitDemo::KitDemo(const QStringList& args) : Control(NAME), _args(args) {
    set_anchors_preset(LayoutPreset::FullRect);
    mouse_filter = MouseFilter::Ignore;
    set_theme(UiKit::theme());
    // An empty list means the arguments of the running program, so a caller cannot ask for "no
    // arguments" by passing an empty one.
    if (_args.isEmpty()) _args = options::user_args();
    auto* backdrop = new ColorRect(Color::rgb(0xF3EEE2), "Backdrop");
    backdrop->set_anchors_preset(LayoutPreset::FullRect);
    backdrop->mouse_filter = MouseFilter::Ignore;
    // Added before the safe area's control, so it lies behind the gallery and also fills the
    // margins outside it.
    add_child(backdrop);
    _safe = new Control("Safe");
    _safe->mouse_filter = MouseFilter::Ignore;
    add_child(_safe);
    SafeArea::fit(_safe);
    _build_gallery();
}

void KitDemo::_build_gallery() {
    auto* column = new VBoxContainer("Column");
    column->add_theme_constant_override("separation", 16);
    column->mouse_filter = MouseFilter::Ignore;
    _safe->add_child(column);

    auto* buttons = row();
    for (const char* tone : {"primary", "accent", "gold", "danger", "neutral", "sky"})
        buttons->add_child(UiKit::chunky_button("Build", tone));
    Button* locked = UiKit::chunky_button("Locked", "primary", "lock");
    locked->set_disabled(true);
    buttons->add_child(locked);
    column->add_child(buttons);

    auto* rounds = row(16);
    rounds->add_child(UiKit::round_button("build", "Build"));
    rounds->add_child(UiKit::round_button("inventory", "Bag"));
    // Kept in a member because fly() sends its second reward here.
    _orders = UiKit::round_button("orders", "Orders");
    rounds->add_child(_orders);
    UiKit::badge(_orders, "2");
    rounds->add_child(UiKit::round_button("friends", "Friends", 88, "sky"));
    rounds->add_child(UiKit::round_button("settings", {}, 88, "neutral"));
    RoundButton* sail = UiKit::round_button("expedition", "Expedition", 104, "accent");
    rounds->add_child(sail);
    UiKit::badge(sail, QStringLiteral("•"));
    RoundButton* close = UiKit::round_button("close", {}, 64, "accent");
    close->set_glyph("x");
    rounds->add_child(close);
    // The buttons differ in size (64, 88 and 104) and some have captions. Aligning them at the top
    // stops the row from stretching the smaller ones to its full height.
    for (Node* n : rounds->children()) {
        if (auto* c = qobject_cast<Control*>(n)) c->size_flags_vertical = SIZE_SHRINK_BEGIN;
    }
    column->add_child(rounds);

    auto* pills = row(16);
    _coins = UiKit::pill("coin", "340", true);
    pills->add_child(_coins);
    pills->add_child(UiKit::pill("energy", "34/50", true));
    pills->add_child(UiKit::pill("tide", "2:15:00"));
    for (Node* n : pills->children())
        qobject_cast<Control*>(n)->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    // The pill's icon overhangs its left edge; keep it clear of the safe margin.
    pills->add_theme_constant_override("separation", 24);
    auto* pill_inset = new MarginContainer("PillInset");
    pill_inset->add_theme_constant_override("margin_left", 4);
    pill_inset->add_child(pills);
    column->add_child(pill_inset);

    auto* chips = row();
    chips->add_child(UiKit::chip("energy", "2", "light"));
    chips->add_child(UiKit::chip("clock", "1:20", "dark"));
    chips->add_child(UiKit::chip({}, "3/2", "ok"));
    chips->add_child(UiKit::chip({}, "0/2", "bad"));
    for (const char* id : {"wood", "plank", "bread", "coins", "workbench", "tree", "unknown_x"})
        chips->add_child(ItemIcon::make(id, 72));
    // Centres the chips on the 72-unit item icons instead of stretching them to the same height.
    for (Node* n : chips->children())
        qobject_cast<Control*>(n)->size_flags_vertical = SIZE_SHRINK_CENTER;
    column->add_child(chips);

    auto* last = row(16);
    PanelContainer* card = UiKit::card();
    card->set_custom_minimum_size(QSizeF(300, 120));
    card->size_flags_vertical = SIZE_SHRINK_BEGIN;
    auto* text = new VBoxContainer("Text");
    text->add_child(UiKit::label("Island card", "CardTitleLabel"));
    text->add_child(UiKit::label("A body text on a card."));
    text->add_child(UiKit::label("Small print", "SmallLabel"));
    card->add_child(text);
    last->add_child(card);
    // Each option is key, text and icon name, and "pantry" is the key selected at the start. The
    // pick handler is empty because no page hangs on the choice here.
    PanelContainer* tabs =
        UiKit::segmented({{"pantry", "Pantry", "inventory"}, {"barn", "Barn", "stash"}}, "pantry",
                         [](const QString&) {});
    tabs->size_flags_vertical = SIZE_SHRINK_BEGIN;
    last->add_child(tabs);
    column->add_child(last);
}

// A sheet takes any control as its content, so a plain box is enough; _open_dialog() shows the way
// with a UiPanel.
void KitDemo::_open_sheet() {
    auto* box = new VBoxContainer("SheetContent");
    box->add_child(
        UiKit::wrap_label("A bottom sheet holds a panel's body. Drag the header "
                          "down or tap outside to close it."));
    Button* b = UiKit::chunky_button("Continue", "primary");
    b->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    box->add_child(b);
    BottomSheet::open(this, box, "Sample sheet", "primary");
}

void KitDemo::_open_card() {
    auto* box = new VBoxContainer("CardContent");
    Label* l = UiKit::label("The storm passed. The crates washed ashore.", "MutedLabel");
    l->set_horizontal_alignment(HAlign::Center);
    box->add_child(l);
    // Rewards are an object of id to amount, the same shape that cost_row() takes for costs.
    Json rewards = Json::object();
    rewards["coins"] = 90;
    rewards["nail"] = 3;
    box->add_child(UiKit::reward_row(rewards));
    Button* b = UiKit::chunky_button("Collect", "primary");
    b->size_flags_horizontal = SIZE_SHRINK_CENTER;
    box->add_child(b);
    CenterCard::open(this, box, "Well done!", "gold", "xp", true);
}

void KitDemo::_open_dialog() {
    auto* dialog = new DialogPanel();
    // Entering the tree is what lets the panel connect to the game's state changes, so this comes
    // before it is opened.
    add_child(dialog);
    // The builder runs inside the panel's build, not here, and runs again whenever the panel is
    // opened anew. It therefore creates new controls on each run and captures nothing from this
    // method.
    dialog->setup("Level up!", [](VBoxContainer* box) {
        box->add_child(
            UiKit::wrap_label("A dialog panel's body comes from its builder: any "
                              "kit controls, followed by the OK button."));
        Json cost = Json::object();
        cost["wood"] = 2;
        cost["plank"] = 1;
        box->add_child(UiKit::cost_row(cost));
        box->add_child(UiKit::bar("GrowBar", 3, 5));
        Json rewards = Json::object();
        rewards["xp"] = 5;
        rewards["energy"] = 2;
        rewards["bread"] = 1;
        box->add_child(UiKit::reward_hbox(rewards));
        box->add_child(UiPanel::empty_state("inventory", "Nothing stored yet", 120));
    });
    dialog->open();
    // The title is handed over separately because a panel with CARD chrome hides its own title
    // row.
    CenterCard* card = CenterCard::open(this, dialog, dialog->title_text(), "sky", "gem", false);
    card->dismissable = false;
    // Closing goes round in a loop: OK emits close_requested, the card closes, and its closed
    // signal hides the dialog. The second connection also covers a card that is closed in some
    // other way.
    connect(dialog, &UiPanel::close_requested, card, &CenterCard::close);
    connect(card, &CenterCard::closed, dialog, &UiPanel::close);
}

void KitDemo::_open_bubble() {
    auto* bubble = new DemoBubble();
    bubble->mouse_filter = MouseFilter::Stop;
    auto* box = new VBoxContainer("Box");
    bubble->add_child(box);
    BubbleMenu::header(box, "Campfire", "Ready to cook", Color::transparent());
    HBoxContainer* actions = BubbleMenu::actions_row();
    box->add_child(actions);
    BubbleMenu::action(actions, "shovel", "Dig", "gold", {BubbleMenu::energy_chip(5, 5)});
    BubbleMenu::action(actions, "hands", "Gather", "primary", {BubbleMenu::energy_chip(5, 4)});
    RoundButton* build = BubbleMenu::action(actions, "build", "Build");
    build->set_disabled(true);
    UiKit::badge(build, "3");
    add_child(bubble);
    // Measured only after the content is complete and the bubble is in the tree; a control added
    // later would not be counted.
    const QSizeF s = bubble->get_combined_minimum_size();
    // Places the middle of the bottom edge at (1000, 640). A bubble of 200 by 120 gets its corner
    // at (900, 520), so it grows upwards and to both sides as its content grows.
    bubble->set_position(QPointF(1000 - s.width() / 2, 640 - s.height()));
    bubble->set_size(s);
    BubbleMenu::pop_in(bubble, false);
}

// Both flights start at the same point and end at controls of the gallery, which need their final
// places by then; _ready() therefore calls this after a delay.
void KitDemo::fly() {
    Fx::fly_reward(QPointF(700, 600), "coin", _coins, 5);
    Fx::fly_reward(QPointF(700, 600), "wood", _orders, 3);
}

// The flags can be combined. The overlays open in the order of these calls, whatever the order of
// the arguments.
void KitDemo::_ready() {
    const bool sheet = _args.contains("--sheet"), card = _args.contains("--card");
    if (_args.contains("--dialog")) _open_dialog();
    if (_args.contains("--bubble")) _open_bubble();
    if (sheet) _open_sheet();
    if (card) _open_card();
    QStringList toasts;
    for (const QString& a : _args) {
        // One leading mark keeps both kinds in a single list in argument order: "--toast=Hi"
        // becomes "+Hi" and "--toast-error=No" becomes "!No". The mark is cut off again when the
        // toast is shown, so a normal text that itself begins with "!" stays normal, as "+!".
        if (a.startsWith("--toast=")) toasts.append("+" + a.mid(8));
        if (a.startsWith("--toast-error=")) toasts.append("!" + a.mid(14));
    }
    if (!toasts.isEmpty()) {
        // The list is captured by value because this method has returned when the timer fires.
        // Passing this as the context drops the callback if the scene is destroyed first.
        connect(tree()->create_timer(0.2), &SceneTreeTimer::timeout, this, [toasts] {
            for (const QString& t : toasts) {
                if (t.startsWith('!')) {
                    Toast::error(t.mid(1));
                } else {
                    Toast::show_text(t.mid(1));
                }
            }
        });
    }
    if (_args.contains("--fly")) {
        connect(tree()->create_timer(0.5), &SceneTreeTimer::timeout, this, [this] {
            fly();
            // Installed only after the flight has begun, so that the rewards are already on their
            // way; without "--fly" there is nothing to wait for.
            DebugShot::install(this);
        });
    } else {
        DebugShot::install(this);
    }
}

}  // namespace tavu
