#include "expedition/exp_end_demo.hpp"

#include <QPointer>

#include "engine/dev_scenes.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "engine/texture.hpp"
#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/exp_leaderboard.hpp"
#include "expedition/logbook_card.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "services/options.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

namespace {

QString value_of(const QStringList& args, const QString& prefix) {
    for (const QString& a : args) {
        if (a.startsWith(prefix)) return a.mid(prefix.size());
    }
    return {};
}

Json sample_board() {
    auto row = [](int64_t rank, Json players, int64_t islands, int64_t score) {
        return Json{{"rank", rank},
                    {"players", std::move(players)},
                    {"islands", islands},
                    {"score", score}};
    };
    return {{"top",
             {row(1, {{{"id", 11}, {"name", "Marlin"}}, {{"id", 12}, {"name", "Ysolde"}}}, 9, 2410),
              row(2, {{{"id", 13}, {"name", "Kai"}}, {{"id", 17}, {"name", "Mere"}}}, 7, 1980),
              row(3,
                  {{{"id", 18}, {"name", "Bartholomew the Bold of the Seven Lagoons"}},
                   {{"id", 14}, {"name", "Ariki"}},
                   {{"id", 19}, {"name", "Hinemoa"}}},
                  6, 1512),
              row(4, {{{"id", 15}, {"name", "Tui"}}}, 4, 870), row(5, {{{"id", 16}}}, 2, 340)}},
            {"me", {{"rank", 2}, {"score", 1980}}}};
}

}  // namespace

void ExpEndDemo::register_scene() {
    DevScenes::add(NAME, [] { return new ExpEndDemo(); }, {"--no-save", "--offline"});
}

ExpEndDemo::ExpEndDemo(const QStringList& args) : Control(NAME), _args(args) {
    set_anchors_preset(LayoutPreset::FullRect);
    mouse_filter = MouseFilter::Ignore;
    set_theme(UiKit::theme());
    if (_args.isEmpty()) _args = options::user_args();
    auto* backdrop = new ColorRect(Color::rgb(0x2f7f8f), "Backdrop");
    backdrop->set_anchors_preset(LayoutPreset::FullRect);
    backdrop->mouse_filter = MouseFilter::Ignore;
    add_child(backdrop);
}

Json ExpEndDemo::sample_result(bool marooned) {
    Json items = Json::object();
    for (const char* id : {"pearl", "gold_coin", "map_piece", "message_bottle", "cursed_gold",
                           "key_sea", "fish", "coconut", "rope", "sail_cloth", "shovel", "torch"})
        items[id] = 1 + static_cast<int>(std::string(id).size() % 5);
    return {{"items", items},
            {"coins", 180},
            {"xp", 46},
            {"trust_delta", -3},
            {"cursed", 0},
            {"bonus", {{"pearl", 2}, {"xp", 10}}},
            {"marooned", marooned},
            {"endless", {{"islands", 4}, {"score", 1512}}}};
}

void ExpEndDemo::toast(const QString& text) {
    Toast::show_text(text);
}

void ExpEndDemo::_ready() {
    _show();
}

QCoro::Task<void> ExpEndDemo::_show() {
    QPointer<ExpEndDemo> self(this);
    const QString lang = value_of(_args, "--lang=");
    if (!lang.isEmpty() || _args.contains("--large-text")) UserPrefs::persist = false;
    if (!lang.isEmpty()) Locale::set_language(lang);
    if (_args.contains("--large-text")) UserPrefs::set_text_large(true, UiKit::theme().get());

    ExpClient* client = tree()->service_as<ExpClient>("ExpClient");
    if (client) {
        client->_switch_scenes = false;
        client->start = {{"you", 1},
                         {"seed", 4242},
                         {"players", {{{"id", 1}, {"name", "You"}}, {{"id", 2}, {"name", "Kai"}}}}};
    }
    _stats = new ExpHudStats(client, this);
    _stats->digs = 9;
    _stats->wrong = {2, 3, 1};
    _stats->parrot = 4;
    _stats->garbled = 2;
    _stats->flares = 1;
    _stats->keys = 2;
    _stats->distance = 137;

    const QString view = value_of(_args, "--end-view=");
    const Json result = sample_result(_args.contains("--marooned"));
    if (view == "logbook") {
        // Built before the wait: g++ 12 mishandles temporaries inside a co_await expression.
        const Json start = client ? client->start : Json::object();
        Control* card = LogbookCard::build(result, _stats, start);
        const QImage img = co_await LogbookCard::render(this, card);
        if (!self) co_return;
        auto* pic = new TextureRect("Logbook");
        pic->set_texture(Texture::from_image(img));
        pic->expand_mode = TextureRect::ExpandMode::IgnoreSize;
        pic->stretch_mode = TextureRect::Stretch::KeepAspectCentered;
        pic->set_anchors_preset(LayoutPreset::FullRect);
        add_child(pic);
    } else if (view == "board") {
        auto* board = new ExpLeaderboard();
        BottomSheet::open(this, board, UiText::t("exp.lb.title"), "gold", 0.8);
        // Standing in for the logged-in account, which the demo has none of.
        if (client) client->my_id = 13;
        board->show_data(sample_board());
    } else {
        auto* body = new ExpHudEnd();
        body->setup(result, _stats);
        const bool marooned = result.value("marooned", false);
        CenterCard::open(this, body, ExpHudEnd::title_for(result), marooned ? "purple" : "gold",
                         marooned ? "flare" : "trophy", !marooned);
        if (_args.contains("--save")) {
            for (int i = 0; i < 30; ++i) {
                if (!co_await next_frame(tree()) || !self) co_return;
            }
            co_await body->save_logbook();
            if (!self) co_return;
        }
    }
    DebugShot::install(this);
}

}  // namespace tavu
