// The in-run commands of an expedition room, each with its checks, and the vote they start.

#include "devserver/room.hpp"

#include <algorithm>

#include "devserver/room_util.hpp"
#include "services/exp_room.hpp"
#include "services/exp_vocab.hpp"

namespace tavu::devserver {

namespace vocab = tavu::exp_vocab;
using namespace room_util;

namespace {

// A sketch within the limits every receiver draws: at most 3 strokes of 2 to 40 points, each
// point two whole numbers within 256 of the cell, and no more than 4000 characters of text.
bool sketch_ok(const Json* strokes) {
    // The shape checks run first, so the text in the last step is only built for a sketch of
    // bounded size. A missing field arrives as a null pointer and is refused like any other wrong
    // type.
    if (!strokes || !strokes->is_array() || strokes->empty() || strokes->size() > 3) return false;
    for (const Json& stroke : *strokes) {
        if (!stroke.is_array() || stroke.size() < 2 || stroke.size() > 40) return false;
        for (const Json& point : stroke) {
            if (!point.is_array() || point.size() != 2) return false;
            for (const Json& v : point) {
                // A coordinate that is not a whole number gives no value and fails the whole
                // sketch. Both ends count as inside: 256 and -256 pass, 257 does not.
                const std::optional<int64_t> n = whole(&v);
                if (!n || *n < -256 || *n > 256) return false;
            }
        }
    }
    return dump_json(*strokes).size() <= 4000;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Commands

std::string Room::command(int64_t player, std::string_view t, const Json& d, double now_ms) {
    Player* p = find(player);
    // The answer is a reason code, and an empty string means the command was carried out. Once the
    // room has ended, a known player gets the same code as an unknown one.
    if (!p || ended_) return "no_room";
    // run_command reads fields by name straight away, which needs an object, so anything else has
    // to stop here.
    if (!d.is_object()) return "invalid";
    const std::string err = run_command(*p, t, d, now_ms);
    return err;
}

std::string Room::take_key(Player& p, const std::string& key) {
    // A refusal from bag_room is handed back before anything changes. Callers clear their own key
    // flag only on an empty answer, so a key that does not fit stays where it was.
    if (std::string full = bag_room(p, key, 1); !full.empty()) return full;
    p.bag[key] += 1;
    event(Json{{"kind", "key"}, {"by", p.id}, {"key", key}});
    return "";
}

std::string Room::run_command(Player& p, std::string_view t, const Json& d, double now) {
    // The cell is read for every command, sent or not. Each command that uses it tests it for
    // itself, with on_map or, for the chest, against chest_cell_.
    const Cell cell = ExpRoom::cell_of(d.value("cell", Json(nullptr)));
    const bool talk = t == "exp.chat" || t == "exp.ping" || t == "exp.emote" || t == "exp.draw" ||
                      t == "exp.flare";
    // A marooned player can still talk and answer the share question. A boarded one also gets past
    // here with a vote, which then meets the checks for active players further down.
    if (p.marooned && !talk && t != "exp.share") return "not_active";
    if (p.boarded && !talk && t != "exp.share" && t != "exp.vote") return "not_active";
    const std::string layer = layer_of(p, now);
    // This is a copy, so it keeps the cell the player stood on when the command came in, whatever
    // happens to the walk afterwards.
    const Cell at = p.walk.cell;
    // A missing field and one that is not text look the same to the caller. An optional field of
    // the wrong type, such as "from" in a drop, therefore counts as left out.
    auto text_of = [&](const char* key) -> std::optional<std::string> {
        const Json* v = find_key(d, key);
        if (!is_text(v)) return std::nullopt;
        return v->get<std::string>();
    };
    // Null covers every unusable target: no id, an unknown id, the player themselves, or someone
    // who is not active. Callers need only the one test.
    auto target = [&](const char* key) -> Player* {
        const std::optional<int64_t> id = whole(find_key(d, key));
        Player* other = id ? find(*id) : nullptr;
        return other && other != &p && active(*other) ? other : nullptr;
    };
    // With 3 torches in the bag of which 1 is lent, this gives 2. Commands that give away or use
    // up a piece ask here and not the bag, so lent pieces are not spent.
    auto own = [&](const std::string& item) -> int64_t {  // pieces that are the player's own
        const int64_t n = p.bag.contains(item) ? p.bag.at(item) : 0;
        return n - (p.lent.contains(item) ? p.lent.at(item) : 0);
    };

    if (t == "exp.move") {
        if (!island_.on_map(cell)) return "bad_cell";
        if (!walkable(cell)) return "not_walkable";
        const WalkGrid g = grid();
        // The walk so far is brought up to this moment first, as the walker's own screen has it.
        if (p.walk.moving() && active(p)) {
            // Only time not yet walked may count, so the latest of the three moments wins. With a
            // last tick at 1000, a walk begun at 1040, no daze and now at 1100, the walk advances
            // by 60 ms. A daze that lasts beyond now means no advance at all.
            const double start = std::max({last_tick_, p.walk_from, p.dazed_until});
            if (now > start) p.walk.advance(g, now - start, speed(p));
        }
        // The route has to start from the cell just brought up to date. It is empty both when
        // there is no way and when the player already stands on the goal, so the next test tells
        // the two apart.
        std::vector<Cell> route = find_route(g, p.walk.cell, cell);
        if (route.empty() && !(cell == p.walk.cell)) return "no_path";
        if (route.empty()) {
            p.walk.stop();
        } else {
            p.walk.go(std::move(route));
        }
        // Time before this moment must not count towards the new route. If the last tick is
        // already later than now, the tick's time is used instead.
        p.walk_from = std::max(now, last_tick_);
        // Setting off ends a dig and leaves the huddle, but only once a route was found: a refused
        // move leaves both as they are.
        p.digging.reset();
        p.in_huddle = false;
        return "";
    }
    if (t == "exp.dig") {
        if (!island_.on_map(cell)) return "bad_cell";
        if (!in_reach(at, cell)) return "too_far";
        const std::string& w = island_.word(cell);
        // The map's word for a cell is not enough, since water and lava are asked for separately
        // as they are now. The on_map test above must stay ahead of this, because dug_ is indexed
        // by the cell.
        if ((w != "sand" && w != "grass") || water_now(cell) || lava_now(cell) ||
            island_.blocked(cell) || cell == island_.pier ||
            dug_[static_cast<size_t>(island_.index(cell))]) {
            return "cannot_dig";
        }
        // The bag is asked directly, so a lent shovel digs as well as one's own.
        if (!p.bag.contains("shovel")) return "no_shovel";
        if (p.dazed_until > now) return "dazed";
        p.walk.stop();
        // The command only starts the dig by noting the cell and the time. It does not mark the
        // cell in dug_ or hand out a find.
        p.digging = cell;
        p.dig_from = now;
        return "";
    }
    if (t == "exp.pick") {
        if (!island_.on_map(cell)) return "bad_cell";
        if (!in_reach(at, cell)) return "too_far";
        // The ghost and the crab move on while a command travels: where they were a step ago
        // counts as well.
        if (layer == "past" && ghost_key_ &&
            (cell == ghost_cell(now) || cell == ghost_cell(now - GHOST_STEP_MS))) {
            const std::string err = take_key(p, "key_ghost");
            // The flag falls only when the key really went into the bag. With a full bag the ghost
            // keeps it and the player can try again.
            if (err.empty()) ghost_key_ = false;
            return err;
        }
        // The sea key needs all of these at once: the sea layer, the key still there, the cave's
        // own cell and an open cave. If one fails, the search falls through to things lying on the
        // ground.
        if (layer == "sea" && cave_key_ && cell == island_.cave && cave_open()) {
            const std::string err = take_key(p, "key_sea");
            if (err.empty()) cave_key_ = false;
            return err;
        }
        // One command takes one piece, the first match in the order of ground_. The chest is left
        // out because it is carried in the hands and has its own command, exp.lift.
        auto it = std::find_if(ground_.begin(), ground_.end(), [&](const auto& g) {
            return g.second == cell && g.first != "treasure_chest";
        });
        if (it == ground_.end()) return "nothing_here";
        // The name is copied because the entry it comes from is erased before the bag is filled.
        const std::string item = it->first;
        if (std::string full = bag_room(p, item, 1); !full.empty()) return full;
        ground_.erase(it);
        p.bag[item] += 1;
        if (vocab::is_key(item)) event(Json{{"kind", "key"}, {"by", p.id}, {"key", item}});
        return "";
    }
    if (t == "exp.grab") {
        // No cell is sent for the crab: its place follows from the time. Being in reach of where
        // it is now or of where it was one step ago is enough.
        if (!in_reach(at, crab_cell(now)) && !in_reach(at, crab_cell(now - CRAB_STEP_MS))) {
            return "too_far";
        }
        if (layer != "present") return "need_talisman";
        if (!crab_key_) return "nothing_here";
        const std::string err = take_key(p, "key_crab");
        if (err.empty()) crab_key_ = false;
        return err;
    }
    if (t == "exp.lift") {
        if (chest_state_ != "ground" || !(cell == chest_cell_)) return "nothing_here";
        if (!in_reach(at, cell)) return "too_far";
        if (!p.hands.empty()) return "hands_full";
        // State, holder and hands change together. Unsealing and loading look at the state and the
        // holder, while the hands are what stop a player from lifting a second thing.
        chest_state_ = "held";
        chest_holder_ = p.id;
        p.hands = "treasure_chest";
        return "";
    }
    if (t == "exp.drop") {
        const std::optional<std::string> item = text_of("item");
        const std::optional<std::string> from = text_of("from");
        if (!item || (from && *from != "bag" && *from != "hands")) return "invalid";
        // The chest is let through by name, so it does not depend on being listed among the item
        // definitions.
        if (*item != "treasure_chest" && !defs_.has_item(*item)) return "unknown_item";
        if (from && *from == "hands") {
            if (p.hands.empty()) return "no_item";
            drop_hands(p, at);
            return "";
        }
        if (!p.bag.contains(*item)) return "no_item";
        // Having the item is not enough here. With 1 in the bag and that 1 lent, own gives 0 and
        // the drop is refused.
        if (own(*item) < 1) return "lent";
        take_from_bag(p, *item, 1);
        put_ground(*item, at);
        return "";
    }
    if (t == "exp.give") {
        Player* to = target("to");
        const std::optional<std::string> item = text_of("item");
        // A count left out means 1, while a count that is present but not whole gives no value and
        // is refused below.
        const std::optional<int64_t> n = d.contains("n") ? whole(find_key(d, "n")) : 1;
        if (!to) return "no_target";
        if (!item || !n || *n < 1 || *n > 99) return "invalid";
        if (!defs_.has_item(*item)) return "unknown_item";
        if (!in_reach(at, to->walk.cell)) return "too_far";
        const int64_t has = p.bag.contains(*item) ? p.bag.at(*item) : 0;
        if (has < *n) return "no_item";
        // Holding 3 with 2 lent, a gift of 2 passes the count above but fails here, as only 1 is
        // the player's own. The two codes let the screen tell the cases apart.
        if (own(*item) < *n) return "lent";
        // The receiver's bag is checked before anything leaves the giver's, so a refused gift
        // changes neither.
        if (std::string full = bag_room(*to, *item, *n); !full.empty()) return full;
        take_from_bag(p, *item, *n);
        to->bag[*item] += *n;
        return "";
    }
    if (t == "exp.wear") {
        const Json* v = find_key(d, "layer");
        // Leaving the layer out or sending null takes the talisman off, which needs no further
        // check.
        if (!v || v->is_null()) {
            p.worn.clear();
            p.attuned_at = 0.0;
            return "";
        }
        if (!v->is_string() || !vocab::contains(vocab::LAYERS, v->get<std::string>())) {
            return "invalid";
        }
        if (!p.bag.contains(std::string(vocab::talisman_of(v->get<std::string>())))) {
            return "no_item";
        }
        // Asking again for the layer already worn must not start the attuning time afresh.
        if (p.worn == v->get<std::string>()) return "";
        p.worn = v->get<std::string>();
        // The tuning value is in seconds and the room's clock in milliseconds: with attune_s at 2
        // and now at 10000, this gives 12000.
        p.attuned_at = now + tune_.attune_s * 1000.0;
        return "";
    }
    if (t == "exp.unseal") {
        if (chest_state_ != "ground" && !(chest_state_ == "held" && chest_holder_ == p.id)) {
            return "nothing_here";
        }
        if (chest_state_ == "ground" && !in_reach(at, chest_cell_)) return "too_far";
        if (chest_opened_) return "nothing_here";
        int count = 0;
        for (std::string_view key : vocab::KEYS) {
            auto it = p.bag.find(std::string(key));
            if (it == p.bag.end()) continue;
            // Each copy of a key becomes an entry of its own, so 2 of one kind add 2 to the chest.
            for (int64_t k = 0; k < it->second; ++k)
                chest_keys_.push_back(it->first);
            p.bag.erase(it);
            ++count;
        }
        // This counter goes by kind of key and only tells none from some. The event carries the
        // chest's running total instead.
        if (count == 0) return "no_keys";
        event(Json{{"kind", "unsealed"},
                   {"by", p.id},
                   {"count", static_cast<int64_t>(chest_keys_.size())}});
        // Keys stay in the chest between calls, so several players can fill it in turn. If 3 are
        // needed and 2 are in, one more opens it, and later calls are turned away.
        if (static_cast<int>(chest_keys_.size()) >= island_.keys_needed()) {
            chest_opened_ = true;
            event(Json{{"kind", "opened"}, {"loot", island_.chest_loot}, {"what", "treasure"}});
        }
        return "";
    }
    if (t == "exp.stash") {
        if (!in_reach(at, island_.pier)) return "too_far";
        // The boat's own pieces stay in the bag: a stash of nothing else unloads nothing, and
        // is no mistake, as the player's screen offers it for any tool in the bag.
        bool any = false;
        // With 5 of an item in the bag and 2 of them lent, 3 go to the hold and 2 stay. Room items
        // are passed over and remain in the bag.
        for (auto it = p.bag.begin(); it != p.bag.end();) {
            const int64_t lent = p.lent.contains(it->first) ? p.lent.at(it->first) : 0;
            const int64_t n = it->second - lent;
            if (it->second > 0 && !room_item(it->first)) any = true;
            if (n > 0 && !room_item(it->first)) {
                p.hold[it->first] += n;
                it->second = lent;
            }
            // Erasing hands back the next valid position, so the loop must step in only one of the
            // two ways.
            it = it->second <= 0 ? p.bag.erase(it) : std::next(it);
        }
        return any ? "" : "nothing_here";
    }
    if (t == "exp.load") {
        if (chest_state_ != "held" || chest_holder_ != p.id) return "nothing_here";
        if (!chest_opened_) return "not_ready";
        if (!in_reach(at, island_.pier)) return "too_far";
        chest_state_ = "loaded";
        chest_holder_ = 0;
        p.hands.clear();
        loader_ = p.id;
        // The loot goes both into the boat's tally by item and into one sum for the island: 10 of
        // one thing and 2 of another add 12 to island_loaded_.
        for (auto it = island_.chest_loot.begin(); it != island_.chest_loot.end(); ++it) {
            boat_loot_[it.key()] += to_int(it.value());
            island_loaded_ += to_int(it.value());
        }
        event(Json{{"kind", "loaded"}, {"by", p.id}});
        // The question is put only if someone else could get a share. Players already on the boat
        // count, marooned ones do not.
        const bool others = std::any_of(order_.begin(), order_.end(), [&](int64_t id) {
            return id != p.id && !players_.at(id).marooned;
        });
        if (others) {
            // This flag is what lets exp.share through for the loader, who can still answer after
            // boarding or being marooned.
            p.share_pending = true;
            p.share_deadline = now + SHARE_MS;
            event(Json{{"kind", "share_ask"}, {"deadline", ms(p.share_deadline)}}, p.id);
        }
        return "";
    }
    if (t == "exp.board") {
        if (!in_reach(at, island_.pier)) return "too_far";
        // Whatever is in the hands is put down at the pier itself, not at the cell within reach of
        // it where the player stands.
        drop_hands(p, island_.pier);
        p.boarded = true;
        p.walk.stop();
        p.digging.reset();
        p.in_huddle = false;
        event(Json{{"kind", "boarded"}, {"player", p.id}});
        // This comes last so that it sees the player as boarded.
        check_board(now);
        return "";
    }
    if (t == "exp.share") {
        const Json* v = find_key(d, "share");
        if (!v || !v->is_boolean()) return "invalid";
        if (!p.share_pending) return "not_asked";
        // Clearing the flag makes the answer final: a second one gets "not_asked".
        p.share_pending = false;
        shared_ = v->get<bool>();
        event(Json{{"kind", "shared"}, {"share", *shared_}});
        return "";
    }
    if (t == "exp.chat") {
        const std::optional<std::string> phrase = text_of("phrase");
        if (!phrase || !vocab::is_phrase(*phrase)) return "bad_phrase";
        Json msg{{"kind", "chat"}, {"from", p.id}, {"phrase", *phrase}, {"garbled", false}};
        // In a parrot week every other line is carried by the parrot, and it mumbles.
        const bool parrot = config_.modifiers.is_array() &&
                            std::find(config_.modifiers.begin(), config_.modifiers.end(),
                                      Json("parrot_strike")) != config_.modifiers.end();
        // The count goes up only in a parrot week, because the second test is skipped otherwise.
        // The first line goes out clear, the second garbled, the fourth garbled again. The phrase
        // itself is sent unchanged beside the flag.
        if (parrot && ++p.chats % 2 == 0) {
            msg["garbled"] = true;
            msg["via_parrot"] = true;
        }
        broadcast("exp.msg", msg);
        return "";
    }
    if (t == "exp.ping") {
        const std::optional<std::string> kind = text_of("kind");
        if (!island_.on_map(cell)) return "bad_cell";
        if (!kind || !vocab::contains(vocab::PING_KINDS, *kind)) return "invalid";
        broadcast("exp.msg",
                  Json{{"kind", "ping"}, {"from", p.id}, {"cell", cell_json(cell)}, {"ping", *kind}});
        return "";
    }
    if (t == "exp.emote") {
        const std::optional<std::string> id = text_of("id");
        if (!id || !vocab::contains(vocab::EMOTES, *id)) return "invalid";
        broadcast("exp.msg", Json{{"kind", "emote"}, {"from", p.id}, {"id", *id}});
        return "";
    }
    if (t == "exp.draw") {
        if (!island_.on_map(cell)) return "bad_cell";
        const Json* strokes = find_key(d, "strokes");
        // The strokes go out to the room just as they came in, so this test has to pass first.
        if (!sketch_ok(strokes)) return "bad_drawing";
        broadcast("exp.msg", Json{{"kind", "draw"},
                                  {"from", p.id},
                                  {"cell", cell_json(cell)},
                                  {"strokes", *strokes}});
        return "";
    }
    if (t == "exp.flare") {
        const std::optional<std::string> color = text_of("color");
        if (!island_.on_map(cell)) return "bad_cell";
        if (!color || !vocab::contains(vocab::FLARE_COLORS, *color)) return "invalid";
        // Free flares go before those in the bag, and lent ones are not used. Cell and colour are
        // checked earlier, so a malformed command costs nothing.
        if (p.free_flares > 0) {
            --p.free_flares;
        } else if (own("flare") > 0) {
            take_from_bag(p, "flare", 1);
        } else {
            return "no_uses";
        }
        broadcast("exp.msg",
                  Json{{"kind", "flare"}, {"from", p.id}, {"cell", cell_json(cell)}, {"color", *color}});
        return "";
    }
    if (t == "exp.huddle") {
        // The room has one huddle at a time, whoever called it, and a refused call uses up neither
        // a free huddle nor a torch.
        if (huddle_until_ > now) return "busy";
        if (p.free_huddles > 0) {
            --p.free_huddles;
        } else if (own("torch") > 0) {
            take_from_bag(p, "torch", 1);
        } else {
            return "no_uses";
        }
        huddle_until_ = now + tune_.huddle_s * 1000.0;
        for (int64_t id : order_) {
            Player& o = players_[id];
            // Every player's flag is written, not just set, so anyone out of reach or inactive
            // drops out of an earlier huddle. The caller is at distance 0.
            o.in_huddle = active(o) && manhattan(o.walk.cell, at) <= HUDDLE_REACH;
        }
        event(Json{{"kind", "huddle"}, {"by", p.id}, {"until", ms(huddle_until_)}});
        return "";
    }
    if (t == "exp.throw") {
        Player* to = target("to");
        if (!to) return "no_target";
        if (own("coconut") < 1) return "no_item";
        const int dx = to->walk.cell.x - at.x;
        const int dy = to->walk.cell.y - at.y;
        // Comparing squares avoids a root. With a range of 4.5 the square is 20.25, cut to 20: an
        // offset of 4 and 2 gives 20 and is in range, 4 and 3 gives 25 and is not.
        const auto range2 = static_cast<int>(tune_.throw_range * tune_.throw_range);
        if (dx * dx + dy * dy > range2) return "too_far";
        if (p.cool_throw > now) return "cooldown";
        p.cool_throw = now + tune_.throw_cd_s * 1000.0;
        take_from_bag(p, "coconut", 1);
        // The coconut is not lost: it lands on the target's cell, where it can be picked up again.
        put_ground("coconut", to->walk.cell);
        to->dazed_until = now + BONK_MS;
        event(Json{{"kind", "bonk"}, {"from", p.id}, {"to", to->id}, {"until", ms(to->dazed_until)}});
        return "";
    }
    if (t == "exp.splash") {
        std::vector<Cell> wet;
        for (Cell s : WALK_DIRS)
            if (water_now(add(at, s))) wet.push_back(add(at, s));
        // The splasher must stand on dry sand next to water and not be digging. This is settled
        // before the cooldown starts, but a splash that reaches nobody still costs it and goes out
        // with an empty list.
        if (island_.word(at) != "sand" || water_now(at) || wet.empty() || p.digging) {
            return "invalid";
        }
        if (p.cool_splash > now) return "cooldown";
        p.cool_splash = now + tune_.splash_cd_s * 1000.0;
        Json to = Json::array();
        for (int64_t id : order_) {
            Player& o = players_[id];
            if (id != p.id && active(o) && in_reach(at, o.walk.cell)) {
                to.push_back(id);
                // A splash may lengthen a daze but not shorten it: one that runs to 5000 stays if
                // the splash would end at 4000.
                o.dazed_until = std::max(o.dazed_until, now + SPLASH_DAZE_MS);
            }
        }
        event(Json{{"kind", "splash"},
                   {"from", p.id},
                   {"cell", cell_json(at)},
                   {"to", std::move(to)},
                   {"cells", cells_json(wet)}});
        return "";
    }
    if (t == "exp.push") {
        Player* to = target("to");
        if (!to) return "no_target";
        // Exactly 1 means a direct neighbour: neither the same cell nor a diagonal one, which is
        // at distance 2. The push below relies on this to move the target by a single cell.
        if (manhattan(at, to->walk.cell) != 1) return "too_far";
        if (!to->hands.empty()) return "busy";
        if (p.cool_push > now) return "cooldown";
        p.cool_push = now + tune_.push_cd_s * 1000.0;
        // The step from pusher to target is repeated once more: from 4,5 pushing someone on 5,5
        // leads to 6,5.
        const Cell away = add(to->walk.cell, Cell{to->walk.cell.x - at.x, to->walk.cell.y - at.y});
        // If that cell cannot be walked on, the target stays put and the event says they wobbled.
        // The cooldown is spent either way.
        const bool moves = walkable(away);
        if (moves) {
            to->walk.place(away);
            to->digging.reset();
            to->in_huddle = false;
        }
        event(Json{{"kind", "push"}, {"from", p.id}, {"to", to->id}, {"wobble", !moves}});
        return "";
    }
    if (t == "exp.vote") {
        if (!config_.traitor) return "no_vote";
        // One command has two uses: with a "yes" field it casts a ballot in the running vote,
        // without it a new vote begins.
        if (const Json* yes = find_key(d, "yes")) {
            if (!yes->is_boolean()) return "invalid";
            if (!vote_) return "no_vote";
            if (p.id == vote_->target || !active(p)) return "invalid";
            if (vote_->yes.contains(p.id) || vote_->no.contains(p.id)) return "voted";
            (yes->get<bool>() ? vote_->yes : vote_->no).insert(p.id);
            p.voted = true;
        } else {
            if (!active(p)) return "not_active";
            Player* target_player = target("target");
            if (!target_player) return "no_target";
            if (vote_) return "busy";
            // The player's vote is spent only after the target and the running vote have been
            // checked, so a refused start costs nothing.
            if (p.vote_left <= 0) return "no_uses";
            --p.vote_left;
            p.voted = true;
            // Whoever starts the vote is entered as a yes at once and cannot cast another ballot.
            // The no side begins empty.
            vote_ = Vote{p.id, target_player->id, now + tune_.vote_s * 1000.0, {p.id}, {}};
            event(Json{{"kind", "vote_start"},
                       {"by", p.id},
                       {"target", target_player->id},
                       {"until", ms(vote_->until)}});
        }
        // The number is worked out anew at each ballot, as players may have stopped being active
        // since the vote began. The target does not count.
        int64_t voters = 0;
        for (int64_t id : order_)
            if (id != vote_->target && active(players_[id])) ++voters;
        event(Json{{"kind", "vote"},
                   {"yes", static_cast<int64_t>(vote_->yes.size())},
                   {"no", static_cast<int64_t>(vote_->no.size())},
                   {"voters", voters}});
        // Ballots of players no longer active stay in the sets, so the total can exceed the voters
        // left, hence not a plain equality. With only two active players the starter is the one
        // voter, and the vote closes at once.
        if (static_cast<int64_t>(vote_->yes.size() + vote_->no.size()) >= voters) close_vote(now);
        return "";
    }
    return "unknown";
}

void Room::close_vote(double now) {
    if (!vote_) return;
    // The copy is needed because the vote is cleared before its result is worked out and sent.
    const Vote v = *vote_;
    vote_.reset();
    for (int64_t id : order_)
        players_[id].voted = false;
    // Only ballots cast count, and a tie spares the target: 2 to 1 maroons, 1 to 1 does not.
    const bool marooned = v.yes.size() > v.no.size();
    Player* target = find(v.target);
    if (marooned && target) {
        target->marooned = true;
        target->walk.stop();
        target->digging.reset();
        target->in_huddle = false;
        // What the target carried is put down where they stand, so it does not go out of play with
        // them.
        drop_hands(*target, target->walk.cell);
        if (target->traitor) traitor_caught_ = true;
    }
    event(Json{{"kind", "vote_end"},
               {"target", v.target},
               {"marooned", marooned},
               {"was_traitor", target && target->traitor}});
    // A marooning changes who is still to board, so that is checked again, after the result of the
    // vote has gone out.
    if (marooned) check_board(now);
}

}  // namespace tavu::devserver
