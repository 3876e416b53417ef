/*
 * Shows the end screens of an expedition on their own: the result card, the logbook picture or the
 * leaderboard, chosen by command-line arguments. _ready starts _show, which sets language and text
 * size, prepares the client and the counters, and takes a result either from sample_result or,
 * with --online, from a short run played against the server in _play_online. The coroutines can
 * outlive the scene, so after a wait they check a QPointer before touching members. Progress goes
 * to standard output through say, and DebugShot is installed last.
 */
#include "expedition/exp_end_demo.hpp"

#include <QTextStream>

#include <cstdio>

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
#include "services/net.hpp"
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

// The sample account the boards call the player's own.
constexpr int64_t ME = 13;

Json entry(int64_t rank, Json players, int64_t islands, int64_t score) {
    return Json{{"rank", rank}, {"players", std::move(players)}, {"islands", islands},
                {"score", score}};
}

Json one(int64_t id, const char* name) {
    return Json::array({Json{{"id", id}, {"name", name}}});
}

void say(const QString& line) {
    std::fprintf(stdout, "ExpEndDemo: %s\n", qUtf8Printable(line));
    // Flushed at once, so the lines are not held back in a buffer when the output is a pipe or a
    // file.
    std::fflush(stdout);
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

// The last argument with the prefix wins: with --size=party and then --size=solo, solo is
// returned. An absent argument and one with nothing after the prefix both give an empty string.
QString ExpEndDemo::_arg(const QString& prefix) const {
    QString out;
    for (const QString& a : _args) {
        if (a.startsWith(prefix)) out = a.mid(prefix.size());
    }
    return out;
}

// Sample results in the shape the card and the logbook are given. Any run other than success,
// failure and party gets the endless one, the fullest, with bonus, cursed and endless parts.
Json ExpEndDemo::sample_result(const QString& run, bool marooned) {
    Json out;
    if (run == "success") {
        out = {{"items", {{"pearl", 2}, {"gold_coin", 6}, {"map_piece", 1}}},
               {"coins", 120},
               {"xp", 35},
               {"trust_delta", 2}};
    } else if (run == "failure") {
        // The tide came in before anything reached the boat.
        out = {{"items", Json::object()}, {"coins", 0}, {"xp", 4}, {"trust_delta", -3}};
    } else if (run == "party") {
        // A shared haul: the crew's bonus, and cursed gold someone carried aboard.
        out = {{"items", {{"gold_coin", 9}, {"cursed_gold", 3}, {"rope", 2}, {"key_sea", 1}}},
               {"coins", 240},
               {"xp", 60},
               {"trust_delta", 4},
               {"cursed", 0},
               {"bonus", {{"pearl", 1}, {"xp", 20}, {"energy", 5}}}};
    } else {
        // Counts come from the length of the id, 1 + length % 5, so they vary from 1 to 5 yet stay
        // the same on each run: pearl has 5 characters and gets 1, key_sea has 7 and gets 3.
        Json items = Json::object();
        for (const char* id : {"pearl", "gold_coin", "map_piece", "message_bottle", "cursed_gold",
                               "key_sea", "fish", "coconut", "rope", "sail_cloth", "shovel",
                               "torch"})
            items[id] = 1 + static_cast<int>(std::string(id).size() % 5);
        out = {{"items", items},
               {"coins", 180},
               {"xp", 46},
               {"trust_delta", -3},
               {"cursed", 0},
               {"bonus", {{"pearl", 2}, {"xp", 10}}},
               {"endless", {{"islands", 4}, {"score", 1512}}}};
    }
    if (marooned) out["marooned"] = true;
    return out;
}

// The start data to go with sample_result: you is 1, the id of the first player. Success and
// failure are solo, endless has two players and party four.
Json ExpEndDemo::sample_start(const QString& run) {
    Json players = Json::array({Json{{"id", 1}, {"name", "You"}}});
    if (run == "party" || run == "endless") players.push_back(Json{{"id", 2}, {"name", "Kai"}});
    if (run == "party") {
        players.push_back(Json{{"id", 3}, {"name", "Mere"}});
        players.push_back(Json{{"id", 4}});  // a player who never chose a name
    }
    return {{"you", 1}, {"seed", run == "party" ? 16777258 : 4242}, {"players", players}};
}

// Rows and the player's own place for one scope and size; a size other than party gives the solo
// board. The row with ME and the me object have to agree in rank and score, as 2 and 3105 do for
// party and all.
Json ExpEndDemo::sample_board(const QString& scope, const QString& size_kind) {
    const bool all = scope == "all";
    Json top = Json::array();
    Json me = nullptr;
    if (size_kind == "party") {
        top.push_back(entry(1, {{{"id", 11}, {"name", "Marlin"}}, {{"id", 12}, {"name", "Ysolde"}}},
                            all ? 14 : 9, all ? 3920 : 2410));
        top.push_back(entry(2, {{{"id", ME}, {"name", "Kai"}}, {{"id", 17}, {"name", "Mere"}}},
                            all ? 11 : 7, all ? 3105 : 1980));
        top.push_back(entry(3,
                            {{{"id", 18}, {"name", "Bartholomew the Bold of the Seven Lagoons"}},
                             {{"id", 14}, {"name", "Ariki"}},
                             {{"id", 19}, {"name", "Hinemoa"}}},
                            6, 1512));
        top.push_back(entry(4, {{{"id", 15}, {"name", "Tui"}}, {{"id", 16}}}, 4, 870));
        if (all) {
            // Filler to make the list long: scores run from 500 at rank 5 to 260 at rank 9, below
            // the 870 of rank 4, and the ids meet none used above.
            for (int64_t r = 5; r <= 9; ++r)
                top.push_back(entry(r, {{{"id", 30 + r}, {"name", "Crew " + std::to_string(r)}},
                                        {{"id", 40 + r}, {"name", "Mate"}}},
                                    3, 800 - 60 * r));
        }
        me = {{"rank", 2}, {"score", all ? 3105 : 1980}};
    } else {
        top.push_back(entry(1, one(21, "Ngaio"), all ? 12 : 6, all ? 2875 : 1440));
        top.push_back(entry(2, one(22, "Piripi"), 5, 1210));
        top.push_back(entry(3, one(23, "Aroha"), 4, 990));
        top.push_back(entry(4, one(24, "Rangi"), 3, 760));
        // With scope all the player has no solo row, so me stays null; otherwise the own row and
        // me both carry rank 5 and 340.
        if (all) {
            top.push_back(entry(5, one(25, "Wiremu"), 3, 700));
            // A rank the server left out reads 0, on a plain disc.
            top.push_back(entry(0, one(26, "Nobody-ranked"), 1, 40));
        } else {
            top.push_back(entry(5, one(ME, "Kai"), 2, 340));
            me = {{"rank", 5}, {"score", 340}};
        }
    }
    return {{"top", top}, {"me", me}};
}

void ExpEndDemo::toast(const QString& text) {
    Toast::show_text(text);
}

void ExpEndDemo::_ready() {
    // The task is not awaited: a QCoro coroutine starts at once and goes on from the event loop
    // after its first wait.
    _show();
}

// Checks done once a frame until it holds, and gives up after STEP_SECONDS of tree time. False can
// also mean that this scene went away, so callers return without touching members. done is taken
// by value to live in the coroutine across the waits; what is a bare pointer and needs a string
// that lasts, such as a literal.
QCoro::Task<bool> ExpEndDemo::_until(const char* what, std::function<bool()> done) {
    QPointer<ExpEndDemo> self(this);
    SceneTree* t = tree();
    double waited = 0;
    while (!done()) {
        if (!t || !co_await next_frame(t) || !self) co_return false;
        waited += t->last_delta();
        if (waited > STEP_SECONDS) {
            say(QString("gave up waiting for %1").arg(QLatin1String(what)));
            co_return false;
        }
    }
    co_return true;
}

// Plays a real run to its end with the client, which must not be null. A solo run takes a bottle
// through move, dig, pick and stash, each waiting for the snapshot or the counters to show it done
// before the next is sent; an endless run boards at once.
QCoro::Task<bool> ExpEndDemo::_play_online(ExpClient* c, bool endless) {
    QPointer<ExpEndDemo> self(this);
    // Done before connecting, so the connection is made with the new identity.
    if (auto* net = tree()->service_as<Net>("Net")) {
        // Never the player's own account: a made-up identity, for this run only.
        net->set_device_id(Net::_random_hex(16));
    }
    const bool connected = co_await c->ensure_connected();
    if (!self) co_return false;
    if (!connected) {
        say("cannot reach the server");
        co_return false;
    }
    if (endless) {
        c->endless();
    } else {
        c->solo();
    }
    if (!co_await _until("the island", [c] { return c->in_room && !c->me().empty(); }))
        co_return false;
    if (!endless) {
        // The tide leaves a bottle by the pier: walk there, dig, pick it up, stash it.
        Cell bottle{-1, -1};
        const Json* ground = find_key(c->snap, "ground");
        if (ground && ground->is_array()) {
            for (const Json& g : *ground)
                if (g.value("item", Json()) == "message_bottle")
                    bottle = ExpRoom::cell_of(g.value("cell", Json()));
        }
        if (bottle.x >= 0) {
            c->move(bottle);
            const bool there = co_await _until("the walk", [c, bottle] {
                return ExpRoom::cell_of(c->me().value("cell", Json())) == bottle;
            });
            if (!there) co_return false;
            c->dig(bottle);
            // Works as a sign because _show fills in no sample counters for an online run: the
            // offline value of 9 would end this wait at once.
            if (!co_await _until("the dig", [this] { return _stats->digs > 0; })) co_return false;
            c->pick(bottle);
            // Used both ways: the pick is done when the bottle appears in the bag, the stash when
            // it is gone. A snapshot without a bag counts as not holding it.
            auto in_bag = [c] {
                const Json* own = find_key(c->snap, "me");
                const Json* bag = own ? find_key(*own, "bag") : nullptr;
                return bag && bag->is_object() && bag->contains("message_bottle");
            };
            if (!co_await _until("the pick", in_bag)) co_return false;
            c->stash();
            if (!co_await _until("the stash", [in_bag] { return !in_bag(); })) co_return false;
        } else {
            say("no bottle by the pier: boarding with nothing");
        }
    }
    c->board();
    // Both are asked for, out of the room and a result in hand, since the caller reads the result
    // right after.
    co_return co_await _until("the results", [c] { return !c->in_room && !c->result.empty(); });
}

void ExpEndDemo::_show_card(const Json& result) {
    auto* body = new ExpHudEnd();
    body->setup(result, _stats);
    // Only a real boolean true counts; a missing key or another type shows the ordinary gold card.
    const Json* m = find_key(result, "marooned");
    const bool marooned = m && m->is_boolean() && m->get<bool>();
    // Held weakly, since the card may already be gone by the time a button handler runs.
    QPointer<CenterCard> card = CenterCard::open(this, body, ExpHudEnd::title_for(result),
                                                 marooned ? "purple" : "gold",
                                                 marooned ? "flare" : "trophy", !marooned);
    _body = body;
    // As the HUD does: the board replaces the card.
    connect(body, &ExpHudEnd::leaderboard_pressed, this, [this, card] {
        if (card) card->close();
        _show_board(_args.contains("--online"));
    });
    connect(body, &ExpHudEnd::watch_pressed, this, [card] {
        if (card) card->close();
    });
}

QCoro::Task<void> ExpEndDemo::_save_card() {
    QPointer<ExpEndDemo> self(this);
    // The card pops in first; a picture is made only of a body on screen.
    for (int i = 0; i < 30; ++i) {
        if (!co_await next_frame(tree()) || !self) co_return;
    }
    if (!_body) co_return;
    // The card can be closed while the picture is being made, so both it and the scene are checked
    // again before the status is read.
    QPointer<ExpHudEnd> body = _body;
    co_await body->save_logbook();
    if (!self || !body) co_return;
    const QString status = body->status_label() ? body->status_label()->text() : QString();
    say("save: " + status);
}

void ExpEndDemo::_show_board(bool online) {
    auto* board = new ExpLeaderboard();
    const QString scope = _arg("--scope=");
    const QString size = _arg("--size=");
    // Only these two values change the board; anything else leaves its own defaults, and the
    // sample data below is made for whatever the board ends up showing.
    if (scope == "all") board->scope = scope;
    if (size == "party") board->size_kind = size;
    BottomSheet::open(this, board, UiText::t("exp.lb.title"), "gold", 0.8);
    const QString state = _arg("--board-state=");
    if (online) {
        _report_board(board);
        return;
    }
    if (state == "offline") {
        // The scene's own network is off, so the request fails as it would.
        board->load_board();
        return;
    }
    if (state == "loading") return;  // nothing asked yet: the loading note
    if (state == "empty") {
        board->show_data(Json{{"top", Json::array()}, {"me", nullptr}});
        return;
    }
    board->show_data(sample_board(board->scope, board->size_kind));
}

QCoro::Task<void> ExpEndDemo::_report_board(ExpLeaderboard* board) {
    QPointer<ExpLeaderboard> held(board);
    co_await board->load_board();
    if (!held) co_return;
    int rows = 0, own = 0;
    if (Node* list = held->find_child("List")) {
        for (Node* row : list->children()) {
            ++rows;
            own += row->name() == "OwnRow";
        }
    }
    say(QString("board %1 %2: %3 rows=%4 own=%5")
            .arg(held->scope, held->size_kind, held->state())
            .arg(rows)
            .arg(own));
}

QCoro::Task<void> ExpEndDemo::_show() {
    QPointer<ExpEndDemo> self(this);
    const QString lang = _arg("--lang=");
    // Switched off before the changes below, so a look in another language or text size is not
    // kept as the player's preference.
    if (!lang.isEmpty() || _args.contains("--large-text")) UserPrefs::persist = false;
    if (!lang.isEmpty()) Locale::set_language(lang);
    if (_args.contains("--large-text")) UserPrefs::set_text_large(true, UiKit::theme().get());

    QString run = _arg("--end-run=");
    if (run != "success" && run != "failure" && run != "party") run = "endless";
    const bool marooned = _args.contains("--marooned");
    const bool online = _args.contains("--online");
    const QString view = _arg("--end-view=");

    ExpClient* client = tree()->service_as<ExpClient>("ExpClient");
    if (client) {
        client->_switch_scenes = false;
        if (!online) client->start = sample_start(run);
        // Standing in for the logged-in account, which an offline look has none of.
        if (!online) client->my_id = ME;
    }
    _stats = new ExpHudStats(client, this);
    Json result = sample_result(run, marooned);
    if (online) {
        // The board after an endless run lists that run as the player's own.
        const bool endless = run == "endless" || view == "board";
        // A missing client counts as a failed run. DebugShot is installed even then, if the scene
        // is still there.
        if (!client || !co_await _play_online(client, endless)) {
            if (self) DebugShot::install(this);
            co_return;
        }
        if (!self) co_return;
        result = client->result;
        say("result " + QString::fromStdString(dump_json(result)));
    } else {
        _stats->digs = 9;
        _stats->wrong = {2, 3, 1};
        _stats->parrot = 4;
        _stats->garbled = 2;
        _stats->flares = 1;
        _stats->keys = 2;
        _stats->distance = 137;
    }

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
        _show_board(online);
    } else {
        _show_card(result);
        if (_args.contains("--save")) {
            co_await _save_card();
            if (!self) co_return;
        }
    }
    // Comes last, so the view is already built and a requested save has finished.
    DebugShot::install(this);
}

}  // namespace tavu
