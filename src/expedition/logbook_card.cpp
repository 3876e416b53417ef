/*
 * Turns the records of a finished run into a PNG in three steps that the caller chains: build lays
 * out an unparented widget tree, render draws it in an off-screen target and hands back an image,
 * and save_png encodes that image and writes it. A null image from render can go straight into
 * save_png, which answers an empty path for it. The three text helpers fill the card's labels and
 * put a placeholder or a zero where a record lacks a field.
 */
#include "expedition/logbook_card.hpp"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "engine/render_target.hpp"
#include "engine/signal_await.hpp"
#include "engine/style_box.hpp"
#include "expedition/exp_hud_kit.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "services/files.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Also the clear colour of the render target, so any pixel the panel leaves uncovered has the
// colour of the card.
const Color CREAM = Color::rgb(0xfff4dc);
const Color TAN = Color::rgb(0xc9a56b);
const Color RULE = Color::rgb(0xd9b878);
// Added to every content margin in build, because those are measured from the card's edge: 14 + 56
// leaves 56 clear pixels inside the border at the left and right.
constexpr double BORDER = 14;

Label* text(const QString& s, int px, const Color& colour, const QString& variation = {}) {
    Label* l = UiKit::label(s, variation, colour);
    l->add_theme_font_size_override("font_size", px);
    l->mouse_filter = MouseFilter::Ignore;
    return l;
}

}  // namespace

bool LogbookCard::can_render() {
    return Engine::can_render();
}

// Seed 42 is 0x2A and gives "#00002A". A seed that is neither a number nor a string counts as 0
// and gives "#000000".
QString LogbookCard::seed_tag(const Json& seed) {
    int64_t n = 0;
    if (is_number(seed)) {
        n = to_int(seed);
    } else if (seed.is_string()) {
        // Text that is not a whole decimal number, or does not fit 64 bits, makes toLongLong
        // answer 0.
        n = QString::fromStdString(seed.get<std::string>()).toLongLong();
    }
    // Going through the unsigned type keeps negative seeds well defined: -1 gives "#FFFFFF". Seeds
    // that differ only above bit 23 share a tag, so 16777258 (2^24 + 42) also shows as "#00002A".
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(n) & 0xFFFFFFu);
    return QStringLiteral("#%1").arg(low, 6, 16, QChar('0')).toUpper();
}

QString LogbookCard::rewards_line(const Json& result) {
    const Json* coins = find_key(result, "coins");
    const Json* xp = find_key(result, "xp");
    QString line =
        QStringLiteral("+%1  |  XP +%2").arg(coins ? to_int(*coins) : 0).arg(xp ? to_int(*xp) : 0);
    const Json* items = find_key(result, "items");
    // An absent or empty loot object adds nothing, so the line never ends in a bare separator: 120
    // coins and 45 xp give "+120  |  XP +45".
    if (items && items->is_object() && !items->empty()) {
        QStringList loot;
        // The order the result lists them in, as the server wrote it.
        for (const auto& [id, n] : items->items()) {
            loot << UiText::name_of(QString::fromStdString(id)) + " x" + QString::number(to_int(n));
        }
        line += "  |  " + loot.join(", ");
    }
    return line;
}

QString LogbookCard::team_names(const Json& start) {
    const Json* players = find_key(start, "players");
    QStringList names;
    if (players && players->is_array()) {
        for (const Json& p : *players) {
            // An entry that is not an object is dropped, while an object without a usable name
            // still counts as a player: [5, {}, {"name": "Ada"}] gives "?, Ada".
            if (!p.is_object()) continue;
            const Json* name = find_key(p, "name");
            const bool has = name && name->is_string() && !name->get<std::string>().empty();
            names << (has ? QString::fromStdString(name->get<std::string>()) : QStringLiteral("?"));
        }
    }
    return names.isEmpty() ? QStringLiteral("-") : names.join(", ");
}

// The tree is returned without a parent, so the caller owns it until it passes it to render.
Control* LogbookCard::build(const Json& result, const ExpHudStats* stats, const Json& start) {
    auto* card = new PanelContainer("LogbookCard");
    card->set_theme(UiKit::theme());
    auto face = std::make_shared<StyleBoxFlat>();
    face->bg_color = CREAM;
    face->border_color = TAN;
    face->set_border_width_all(BORDER);
    face->content_margin[SIDE_LEFT] = BORDER + 56;
    face->content_margin[SIDE_RIGHT] = BORDER + 56;
    face->content_margin[SIDE_TOP] = BORDER + 36;
    face->content_margin[SIDE_BOTTOM] = BORDER + 30;
    card->add_theme_stylebox_override("panel", face);
    card->set_custom_minimum_size(QSizeF(CARD_SIZE));
    card->set_size(QSizeF(CARD_SIZE));
    card->set_anchors_preset(LayoutPreset::FullRect);
    card->mouse_filter = MouseFilter::Ignore;

    auto* column = new VBoxContainer("Column");
    column->add_theme_constant_override("separation", 10);
    column->mouse_filter = MouseFilter::Ignore;
    card->add_child(column);

    auto* head = new HBoxContainer("Head");
    head->mouse_filter = MouseFilter::Ignore;
    Label* title = text(UiText::t("exp.log.title"), 84, UiKit::BROWN, "CardTitleLabel");
    title->set_name("Title");
    title->set_h_size_flags(SIZE_EXPAND_FILL);
    head->add_child(title);
    // A start record without a seed shows "#000000". The record must be a JSON object, since
    // value() throws on any other type.
    const QString tag = seed_tag(start.value("seed", Json(0)));
    Label* seed =
        text(ExpHudKit::tr("exp.log.card_seed", {tag}), 40, UiKit::TEAL, "CardTitleLabel");
    seed->set_name("Seed");
    seed->set_v_size_flags(SIZE_SHRINK_END);
    head->add_child(seed);
    column->add_child(head);

    Label* team = text(UiText::t("exp.log.card_team") + ": " + team_names(start), 34, UiKit::MUTED);
    team->set_name("Team");
    team->set_ellipsis(true);
    column->add_child(team);

    Label* rewards = text(rewards_line(result), 32, UiKit::BROWN);
    rewards->set_name("Rewards");
    rewards->set_autowrap(true);
    rewards->set_max_lines_visible(2);
    column->add_child(rewards);

    auto* rule = new ColorRect(RULE, "Rule");
    rule->set_custom_minimum_size(QSizeF(0, 4));
    rule->mouse_filter = MouseFilter::Ignore;
    column->add_child(rule);

    if (stats) {
        auto* grid = new GridContainer(2, "Stats");
        grid->add_theme_constant_override("h_separation", 60);
        grid->add_theme_constant_override("v_separation", 8);
        grid->mouse_filter = MouseFilter::Ignore;
        // Two cells are added per statistic and the grid has two columns, so each label and its
        // value share a row. Adding a third cell here would shift all the pairs after it.
        for (const auto& [label, value] : stats->lines()) {
            grid->add_child(text(label, 34, UiKit::MUTED));
            grid->add_child(text(value, 34, UiKit::BROWN));
        }
        column->add_child(grid);
    }

    // Takes up the height left over, which holds the footer at the bottom with or without the
    // statistics.
    column->add_child(UiKit::vspacer());
    Label* footer = text(QStringLiteral("KELPFOLD"), 30, UiKit::GOLD, "CardTitleLabel");
    footer->set_name("Footer");
    footer->set_horizontal_alignment(HAlign::Right);
    column->add_child(footer);
    return card;
}

QCoro::Task<QImage> LogbookCard::render(Node* host, Control* card) {
    // Null for a host that is not a CanvasItem; such a host only has to be inside the tree.
    auto* on_screen = qobject_cast<CanvasItem*>(host);
    if (!card) co_return QImage();
    if (!can_render() || !host || !host->is_inside_tree() ||
        (on_screen && !on_screen->is_visible_in_tree())) {
        // The card has no parent yet, so nothing else would free it on this path.
        delete card;
        co_return QImage();
    }
    auto* target = new RenderTarget(CARD_SIZE, "LogbookTarget");
    target->clear_color = CREAM;
    target->add_child(card);
    host->add_child(target);
    // Becomes null if the target is destroyed during the wait, for instance together with the
    // host.
    QPointer<RenderTarget> held(target);
    // Only the target is touched after the wait, and only while it still exists: the host
    // and everything around it may have gone meanwhile.
    const bool fired = co_await next_signal(target, &RenderTarget::finished);
    if (!fired || !held) co_return QImage();
    const QImage image = held->image();
    // Freed at the end of the frame, not inside its own announcement.
    if (Node* p = held->parent()) p->remove_child(held);
    held->queue_free();
    co_return image;
}

QString LogbookCard::save_png(const QImage& image, qint64 unix_seconds) {
    // Checked before the folder is made, so a failed render leaves no empty folder behind.
    if (image.isNull() || image.size().isEmpty()) return {};
    const QString dir = QDir(files::user_dir()).filePath(QString::fromLatin1(DIR));
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) return {};
    // Zero is a valid time and gives logbook_0.png; only negative values read the clock. Two saves
    // within the same second get the same path.
    const qint64 at = unix_seconds >= 0 ? unix_seconds : QDateTime::currentSecsSinceEpoch();
    const QString path = QDir(dir).filePath(QStringLiteral("logbook_%1.png").arg(at));
    // Encoded in memory first, so an encoding failure returns before the file is touched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // RGB32 has no alpha channel, so the saved picture is fully opaque.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG")) return {};
    if (!files::write_safely(path, png)) return {};
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace tavu
