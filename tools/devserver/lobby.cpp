/*
 * Keeps players' way into and out of expedition runs: loadouts, parties, the matchmaking queue,
 * the running rooms and the payout at the end. WebSocket commands pass a rate limit and then go
 * either to the lobby's own logic or to the room the account plays in. Solo, party and matched
 * starts share one path: embark charges the accounts, then open_room takes them out of party and
 * queue and creates the room. A timer advances the rooms, finishes the ended ones and runs the
 * matching. The maps from account to party and to room must change together with the parties and
 * rooms they point at.
 */
#include "devserver/lobby.hpp"

#include <algorithm>

#include <QRandomGenerator>

#include "core/dock.hpp"
#include "core/sim.hpp"
#include "devserver/server.hpp"
#include "devserver/social.hpp"
#include "services/exp_room.hpp"

namespace tavu::devserver {

namespace {

constexpr const char* TICKET_ITEM = "expedition_ticket";
// In bytes. The language is compared only as an exact string, so "en" and "EN" would wait in
// separate groups.
constexpr size_t MAX_LANG = 16;
// Besides these tools, loadout_item lets through whatever the definitions call food.
constexpr const char* LOADOUT_TOOLS[] = {"shovel", "torch", "flare", "coconut"};

// A name listed here needs its own branch in lobby_command, since a command that matches none
// falls through without any answer.
const char* const LOBBY_COMMANDS[] = {
    "lobby.loadout", "party.create", "party.invite", "party.join", "party.leave", "party.kick",
    "party.start",   "mm.join",      "mm.leave",     "presence",   "exp.solo",    "exp.endless"};
// These are not interpreted here; room_command passes name and data on to the sender's room.
const char* const ROOM_COMMANDS[] = {
    "exp.move",   "exp.dig",   "exp.pick",   "exp.grab",  "exp.lift", "exp.drop",
    "exp.give",   "exp.wear",  "exp.unseal", "exp.stash", "exp.load", "exp.board",
    "exp.share",  "exp.chat",  "exp.ping",   "exp.emote", "exp.draw", "exp.flare",
    "exp.huddle", "exp.throw", "exp.splash", "exp.push",  "exp.vote"};

// Rounds down for negative times too. For t = -1 the sum is -86400 / 86400 = -1, while plain
// division would give 0 and merge the last second before zero with the day after it.
int64_t day_of(int64_t t) {
    return t >= 0 ? t / 86400 : (t - 86399) / 86400;
}

// A missing field and a value that is no usable id both come back as nullopt, so callers need just
// one test.
std::optional<int64_t> account_field(const Json& d, const char* key) {
    const Json* v = find_key(d, key);
    return v ? ExpRoom::id_of(*v) : std::nullopt;
}

bool has(const std::vector<int64_t>& list, int64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// Each handler holds its own copy of the command name, and the rate check runs first, so a refused
// command touches neither lobby nor room state.
Lobby::Lobby(Server& server, LobbyOptions options) : server_(server), options_(options) {
    for (const char* t : LOBBY_COMMANDS) {
        server_.ws().on(t, [this, type = std::string(t)](WsSession& s, const Json& d, const Json&) {
            if (within_rate(s, type)) lobby_command(s, type, d);
        });
    }
    for (const char* t : ROOM_COMMANDS) {
        server_.ws().on(t, [this, type = std::string(t)](WsSession& s, const Json& d, const Json&) {
            if (within_rate(s, type)) room_command(s, type, d);
        });
    }
    server_.ws().on_welcome([this](WsSession& s) { welcomed(s); });
    server_.ws().on_closed([this](WsSession& s) { gone(s); });
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(static_cast<int>(TICK_MS));
}

// No tick may run once the members it walks through are being destroyed.
Lobby::~Lobby() {
    timer_.stop();
}

// Running rooms are dropped without results, loot or messages. The party and room counters go on
// counting, so an old party id held by a client cannot hit a party created after the reset.
void Lobby::reset() {
    loadouts_.clear();
    parties_.clear();
    party_of_.clear();
    waiting_.clear();
    rooms_.clear();
    room_of_.clear();
    missed_end_.clear();
    rates_.clear();
}

int64_t Lobby::max_party() const {
    return RunTuning::from(server_.defs()).max_players;
}

// A token bucket per account, shared by all its connections and by lobby and room commands alike.
// Tokens grow with the time since the last call up to RATE_BURST, and an accepted command costs
// one; a pause of 500 ms, for example, earns half of RATE_PER_SECOND.
bool Lobby::within_rate(WsSession& s, const std::string& t) {
    // A test that stopped the clock counts the refill in the steps it advances it by.
    const int64_t now = server_.clock_frozen() ? server_.now() * 1000 : clock_.elapsed();
    Bucket& b = rates_[s.account_id];
    // The time difference is held at zero or above because switching between the frozen and the
    // running clock can make now jump backwards; without that, tokens would be taken away.
    b.tokens = std::min(RATE_BURST,
                        b.tokens + static_cast<double>(std::max<int64_t>(0, now - b.at_ms)) *
                                       RATE_PER_SECOND / 1000.0);
    // Moved on for refused commands as well, so that the same stretch of time is not credited
    // twice.
    b.at_ms = now;
    if (b.tokens >= 1.0) {
        b.tokens -= 1.0;
        return true;
    }
    // One refusal a second is enough to tell a client it floods.
    if (now - b.told_ms >= 1000) {
        b.told_ms = now;
        s.refuse("too_fast", t);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Tickets and loadouts

int64_t Lobby::free_left(int64_t account) {
    // Uses are booked per day number, so the allowance renews when day_of steps on. Callers test
    // the result for being above zero.
    const int64_t used = server_.store().allowance_used(account, day_of(server_.now()), "ticket");
    return Server::FREE_TICKETS_PER_DAY - used;
}

// Only a look, nothing is charged or reserved. The ticket may be gone by the time a match is
// found, which is why embark checks again.
bool Lobby::can_pay(int64_t account) {
    if (free_left(account) > 0) return true;
    std::optional<IslandRecord> rec = server_.load_island(account);
    return rec && Sim::count(rec->state, TICKET_ITEM) > 0;
}

bool Lobby::loadout_item(const std::string& id) const {
    if (std::find(std::begin(LOADOUT_TOOLS), std::end(LOADOUT_TOOLS), id) !=
        std::end(LOADOUT_TOOLS)) {
        return true;
    }
    return server_.defs().is_food(id);
}

// Turns a client's choice into a map of item to count, with counts from 1 to MAX_PER_ITEM. A
// missing or null loadout is a valid empty one; err is written only when the result is nullopt.
std::optional<Json> Lobby::clean_loadout(int64_t account, const Json* loadout, std::string* err) {
    Json out = Json::object();
    if (!loadout || loadout->is_null()) return out;
    if (!loadout->is_object()) {
        *err = "invalid";
        return std::nullopt;
    }
    std::optional<IslandRecord> rec = server_.load_island(account);
    for (auto it = loadout->begin(); it != loadout->end(); ++it) {
        if (!server_.defs().has_item(it.key())) {
            *err = "unknown_item";
            return std::nullopt;
        }
        const Json& n = it.value();
        // The comparison of the real with its integer form rejects fractions: 2.5 can equal no
        // whole number. Negative counts and counts above MAX_PER_ITEM are refused rather than
        // clamped.
        if (!loadout_item(it.key()) || !is_number(n) ||
            to_real(n) != static_cast<double>(to_int(n)) || to_int(n) < 0 ||
            to_int(n) > MAX_PER_ITEM) {
            *err = "invalid";
            return std::nullopt;
        }
        // A choice beyond what the island holds brings what it holds.
        const int64_t held = rec ? Sim::count(rec->state, it.key()) : 0;
        // Asking for 5 with 3 on the island gives 3, and with none the item is left out. An island
        // that does not load counts as holding nothing.
        const int64_t count = std::min(to_int(n), held);
        if (count > 0) out[it.key()] = count;
    }
    return out;
}

std::string Lobby::embark(const std::vector<int64_t>& accounts, std::map<int64_t, Json>* loadouts,
                          int64_t* short_of) {
    // Works in two passes: the first checks every account without saving anything, the second
    // charges them all in one transaction, so a group pays together or not at all. An empty string
    // means success, and only then is loadouts complete. The accounts must be distinct, as one
    // record is kept for each.
    const Defs& defs = server_.defs();
    const int64_t t = server_.now();
    std::map<int64_t, IslandRecord> islands;
    std::map<int64_t, bool> free_run;
    for (int64_t a : accounts) {
        std::optional<IslandRecord> rec = server_.load_island(a);
        if (!rec) {
            *short_of = a;
            return "server";
        }
        // The island is brought up to the present before its stock is counted, and this advanced
        // state is what the second pass saves.
        Sim::tick(rec->state, defs, t);
        const bool free = free_left(a) > 0;
        if (!free && Sim::count(rec->state, TICKET_ITEM) <= 0) {
            *short_of = a;
            return "no_ticket";
        }
        // The stored choice was limited to the stock at the time it was made. Items may have been
        // used since, so the full amount is tested again below.
        const Json loadout = loadouts_.contains(a) ? loadouts_[a] : Json::object();
        Amounts take;
        for (auto it = loadout.begin(); it != loadout.end(); ++it)
            take.set(it.key(), to_int(it.value()));
        // The ticket comes on top of the loadout in the same Amounts, so has_all tests both at
        // once. With no ticket entry yet the pointer is null and the count becomes 0 + 1 = 1.
        if (!free) {
            const int64_t* n = take.get_ptr(TICKET_ITEM);
            take.set(TICKET_ITEM, (n ? *n : 0) + 1);
        }
        if (!Sim::has_all(rec->state, take)) {
            *short_of = a;
            return "missing_items";
        }
        // Remembered so that the second pass charges in the way this pass checked.
        free_run[a] = free;
        (*loadouts)[a] = loadout;
        islands.emplace(a, std::move(*rec));
    }
    Store& store = server_.store();
    store.begin();
    for (int64_t a : accounts) {
        IslandRecord& rec = islands.at(a);
        Amounts take;
        const Json& loadout = (*loadouts)[a];
        for (auto it = loadout.begin(); it != loadout.end(); ++it)
            take.set(it.key(), to_int(it.value()));
        if (free_run[a]) {
            // A failure at the third account, say, also undoes what the first two were charged,
            // because all of them share the transaction.
            if (!store.use_allowance(a, day_of(t), "ticket")) {
                store.rollback();
                return "server";
            }
        } else {
            const int64_t* n = take.get_ptr(TICKET_ITEM);
            take.set(TICKET_ITEM, (n ? *n : 0) + 1);
        }
        Sim::take_all(rec.state, take);
        if (!server_.save_island(a, rec.state, rec.version + 1)) {
            store.rollback();
            return "server";
        }
    }
    store.commit();
    return "";
}

// ---------------------------------------------------------------------------------------
// Lobby commands

void Lobby::lobby_command(WsSession& s, const std::string& t, const Json& d) {
    const int64_t me = s.account_id;
    auto refuse = [&](const std::string& code) { s.refuse(code, t); };
    // Both flags describe the state before the command; the branches below rely on them before
    // they change anything.
    const bool in_room = room_of_.contains(me);
    const bool queued = std::any_of(waiting_.begin(), waiting_.end(),
                                    [&](const Waiting& w) { return w.account == me; });

    if (t == "lobby.loadout" || t == "exp.solo" || t == "exp.endless") {
        std::string err;
        std::optional<Json> loadout = clean_loadout(me, find_key(d, "loadout"), &err);
        if (!loadout) return refuse(err);
        if (in_room && t == "lobby.loadout") return;  // the running room keeps its own
        // Stored before the start because embark reads the choice from loadouts_, not from the
        // command. It also stays there for later party and matched runs.
        loadouts_[me] = *loadout;
        if (t == "lobby.loadout") return;
        if (in_room) return refuse("in_room");
        if (party_of(me)) return refuse("in_party");
        if (queued) return refuse("queued");
        std::map<int64_t, Json> loadouts;
        int64_t short_of = 0;
        const std::string why = embark({me}, &loadouts, &short_of);
        if (!why.empty()) return refuse(why);
        open_room({me}, loadouts, t == "exp.endless", false);
        return;
    }
    if (t == "presence") {
        const Json* ids = find_key(d, "ids");
        if (!ids || !ids->is_array()) return refuse("invalid");
        // Nobody learns a stranger's online state: only friends and party members are told of.
        const Party* party = party_of(me);
        Json online = Json::array();
        // Ids past MAX_PRESENCE_IDS are not looked at, and unusable, offline or unrelated ones are
        // left out without a word, so the client cannot tell these cases apart.
        for (size_t i = 0; i < ids->size() && i < MAX_PRESENCE_IDS; ++i) {
            const std::optional<int64_t> id = ExpRoom::id_of((*ids)[i]);
            if (!id || *id == me || !server_.ws().is_online(*id)) continue;
            if ((party && has(party->members, *id)) || social::are_friends(server_, me, *id)) {
                online.push_back(*id);
            }
        }
        s.send("presence", Json{{"online", std::move(online)}});
        return;
    }
    if (t == "mm.leave") {
        if (!queued) return refuse("not_queued");
        leave_queue(me, true);
        return;
    }
    if (t == "mm.join") {
        const Json* lang = find_key(d, "lang");
        if (!lang || !lang->is_string() || lang->get<std::string>().size() > MAX_LANG) {
            return refuse("invalid");
        }
        if (in_room) return refuse("in_room");
        if (party_of(me)) return refuse("in_party");
        // Payment is taken when a match is made, not on joining the queue.
        if (!can_pay(me)) return refuse("no_ticket");
        // Joining again replaces the old entry, which keeps one entry per account; the wait starts
        // over, at the end of the queue. No mm.left is sent because mm.queued follows.
        leave_queue(me, false);
        waiting_.push_back(Waiting{me, lang->get<std::string>(), clock_.elapsed()});
        s.send("mm.queued", Json::object());
        return;
    }

    // Parties.
    Party* party = party_of(me);
    if (t == "party.create") {
        if (in_room) return refuse("in_room");
        if (party) return refuse("in_party");
        leave_queue(me, true);
        // The counter is used as the key first and stepped on in the next line, so key and id
        // agree.
        Party& p = parties_[next_party_];
        p.id = next_party_++;
        p.leader = me;
        p.members = {me};
        party_of_[me] = p.id;
        send_party(p);
        return;
    }
    if (t == "party.invite") {
        const std::optional<int64_t> id = account_field(d, "id");
        if (!party) return refuse("no_party");
        if (!id || *id == me) return refuse("invalid");
        if (!server_.store().account(*id)) return refuse("no_account");
        if (!social::are_friends(server_, me, *id)) return refuse("not_friend");
        if (has(party->members, *id)) return refuse("in_party");
        if (static_cast<int64_t>(party->members.size()) >= max_party()) return refuse("party_full");
        // Any member may invite, not just the leader. Inviting the same friend again overwrites
        // the time and so restarts the INVITE_SECONDS.
        party->invited[*id] = clock_.elapsed();
        const std::optional<Account> from = server_.store().account(me);
        server_.ws().send_to(
            *id, "party.invited",
            Json{{"party", party->id},
                 {"from", Json{{"id", me}, {"name", from ? from->name : std::string()}}}});
        return;
    }
    if (t == "party.join") {
        const std::optional<int64_t> id = account_field(d, "party");
        // An unusable id and a party that no longer exists are both answered with no_party.
        auto it = id ? parties_.find(*id) : parties_.end();
        if (it == parties_.end()) return refuse("no_party");
        Party& p = it->second;
        // Joining one's own party again is no error; it sends the party state anew.
        if (party == &p) return send_party(p);
        if (party) return refuse("in_party");
        if (in_room) return refuse("in_room");
        auto invite = p.invited.find(me);
        if (invite == p.invited.end() ||
            clock_.elapsed() - invite->second > INVITE_SECONDS * 1000) {
            return refuse("not_invited");
        }
        // Invitations reserve no seat. If the limit is 4, a party of three may invite several
        // friends, and the first to join takes the last place.
        if (static_cast<int64_t>(p.members.size()) >= max_party()) return refuse("party_full");
        leave_queue(me, true);
        // The invitation is used up, so someone who leaves or is kicked needs a new one to return.
        p.invited.erase(me);
        p.members.push_back(me);
        party_of_[me] = p.id;
        send_party(p);
        return;
    }
    if (t == "party.leave") {
        if (!party) return refuse("no_party");
        leave_party(me, true);
        return;
    }
    if (t == "party.kick") {
        const std::optional<int64_t> id = account_field(d, "id");
        if (!party) return refuse("no_party");
        if (party->leader != me) return refuse("not_leader");
        // A leader cannot kick themselves; they use party.leave, which closes the party.
        if (!id || *id == me || !has(party->members, *id)) return refuse("invalid");
        leave_party(*id, true);
        return;
    }
    if (t == "party.start") {
        if (!party) return refuse("no_party");
        if (party->leader != me) return refuse("not_leader");
        const Json* traitor_v = find_key(d, "traitor");
        const Json* endless_v = find_key(d, "endless");
        // Anything but a real boolean counts as false, and endless wins when both flags are set.
        const bool endless = endless_v && endless_v->is_boolean() && endless_v->get<bool>();
        const bool traitor =
            !endless && traitor_v && traitor_v->is_boolean() && traitor_v->get<bool>();
        const int64_t min_players = RunTuning::from(server_.defs()).traitor_min;
        if (traitor && static_cast<int64_t>(party->members.size()) < min_players) {
            return refuse("too_few");
        }
        // This must be a copy: open_room takes the members out of the party and erases it while
        // still walking through this list.
        const std::vector<int64_t> members = party->members;
        for (int64_t m : members)
            if (room_of_.contains(m)) return refuse("in_room");
        std::map<int64_t, Json> loadouts;
        int64_t short_of = 0;
        const std::string why = embark(members, &loadouts, &short_of);
        if (!why.empty()) {
            refuse(why);
            // The member who could not pay hears the reason too, not just the leader.
            if (short_of != me) server_.ws().send_to(short_of, "err", Json{{"code", why}, {"re", t}});
            return;
        }
        open_room(members, loadouts, endless, traitor);
        return;
    }
}

// Null when the account is in no party. The pointer must not be used after a leave_party call that
// may have erased the party.
Lobby::Party* Lobby::party_of(int64_t account) {
    auto it = party_of_.find(account);
    if (it == party_of_.end()) return nullptr;
    auto p = parties_.find(it->second);
    return p == parties_.end() ? nullptr : &p->second;
}

// Names and avatars are read from the store on each send; an account not found there appears with
// empty strings.
void Lobby::send_party(const Party& party) {
    Json members = Json::array();
    for (int64_t id : party.members) {
        const std::optional<Account> a = server_.store().account(id);
        members.push_back(Json{{"id", id},
                               {"name", a ? a->name : std::string()},
                               {"avatar", a ? a->avatar : std::string()}});
    }
    const Json d{{"id", party.id}, {"leader", party.leader}, {"members", std::move(members)}};
    for (int64_t id : party.members)
        server_.ws().send_to(id, "party.state", d);
}

void Lobby::leave_party(int64_t account, bool tell) {
    Party* party = party_of(account);
    if (!party) return;
    party_of_.erase(account);
    std::erase(party->members, account);
    if (tell) server_.ws().send_to(account, "party.left", Json::object());
    // A party whose leader leaves is closed for everyone.
    if (party->leader == account || party->members.empty()) {
        for (int64_t m : party->members) {
            party_of_.erase(m);
            server_.ws().send_to(m, "party.closed", Json::object());
        }
        parties_.erase(party->id);
        return;
    }
    send_party(*party);
}

// Sends mm.left only if an entry was really removed, so callers may ask for it without checking
// the queue first.
void Lobby::leave_queue(int64_t account, bool tell) {
    const auto before = waiting_.size();
    std::erase_if(waiting_, [&](const Waiting& w) { return w.account == account; });
    if (tell && waiting_.size() != before) {
        server_.ws().send_to(account, "mm.left", Json::object());
    }
}

// Groups the queue by language in order of arrival and starts at most one room per language and
// call. It works on copied account lists because leave_queue changes waiting_ along the way.
void Lobby::match(int64_t now) {
    std::map<std::string, std::vector<int64_t>> by_lang;
    std::map<std::string, int64_t> first_since;
    for (const Waiting& w : waiting_) {
        by_lang[w.lang].push_back(w.account);
        // try_emplace keeps the first value, so the longest wait decides for the group: a second
        // player who has just joined starts at once if the first has waited match_wait_ms.
        first_since.try_emplace(w.lang, w.since);
    }
    for (auto& [lang, accounts] : by_lang) {
        const int64_t waited = now - first_since[lang];
        const bool group = accounts.size() >= 2 && waited >= options_.match_wait_ms;
        const bool alone = accounts.size() == 1 && waited >= options_.solo_after_ms;
        if (!group && !alone) continue;
        if (static_cast<int64_t>(accounts.size()) > max_party()) {
            // With six waiting and a limit of four, the first four go; the other two stay queued
            // with their original time and are considered again at the next tick.
            accounts.resize(static_cast<size_t>(max_party()));
        }
        std::vector<int64_t> paid;
        std::map<int64_t, Json> loadouts;
        for (int64_t a : accounts) {
            leave_queue(a, false);
            std::map<int64_t, Json> one;
            int64_t short_of = 0;
            // Strangers are charged one by one, unlike a party, so one who cannot pay drops out
            // without stopping the rest. Even a single paying player then gets a room.
            const std::string why = embark({a}, &one, &short_of);
            if (why.empty()) {
                paid.push_back(a);
                loadouts[a] = one[a];
            } else {
                server_.ws().send_to(a, "err", Json{{"code", why}, {"re", "mm.join"}});
                server_.ws().send_to(a, "mm.left", Json::object());
            }
        }
        if (!paid.empty()) open_room(paid, loadouts, false, false);
    }
}

// ---------------------------------------------------------------------------------------
// Rooms

void Lobby::open_room(const std::vector<int64_t>& accounts, const std::map<int64_t, Json>& loadouts,
                      bool endless, bool traitor) {
    // Expects accounts that embark has already charged; nothing is checked or taken here.
    const Defs& defs = server_.defs();
    RoomConfig config;
    config.size = options_.map_size;
    config.duration_s = options_.run_seconds;
    // The upper bound is exclusive, so the seed lies between 1 and 2^30 - 1 and is not zero.
    config.seed = QRandomGenerator::global()->bounded(1, 1 << 30);
    config.endless = endless;
    config.traitor = traitor;
    const int64_t t = server_.now();
    const Json season = ExpRoom::active_season(t, defs.expedition.value("season", Json::array()));
    config.kind = season.value("kind", std::string("tropical"));
    // Any season kind other than volcanic is played as tropical.
    if (config.kind != "volcanic") config.kind = "tropical";
    const Json mod = ExpRoom::week_modifier(t, defs.expedition.value("modifier", Json::array()));
    if (const Json* id = find_key(mod, "id"); id && id->is_string())
        config.modifiers.push_back(*id);

    std::vector<RoomMember> members;
    for (int64_t id : accounts) {
        // The leader stands first in a party's list, so the first call closes the party for all,
        // and the calls for the other members find none.
        leave_party(id, false);
        leave_queue(id, false);
        const std::optional<Account> a = server_.store().account(id);
        RoomMember m;
        m.id = id;
        m.name = a ? a->name : std::string();
        m.avatar = a ? a->avatar : std::string();
        if (auto l = loadouts.find(id); l != loadouts.end()) m.loadout = l->second;
        members.push_back(std::move(m));
    }
    const int64_t room_id = next_room_++;
    Running& running = rooms_[room_id];
    // Times handed to the room are milliseconds counted from this point.
    running.started = clock_.elapsed();
    running.room = std::make_unique<Room>(
        config, std::move(members), defs,
        [this](int64_t player, std::string_view, const std::string& frame) {
            server_.ws().send_frame_to(player, frame);
        });
    for (int64_t id : accounts)
        room_of_[id] = room_id;
    running.room->begin(0.0);  // the room's clock starts at its creation
}

void Lobby::room_command(WsSession& s, const std::string& t, const Json& d) {
    auto it = room_of_.find(s.account_id);
    if (it == room_of_.end()) return s.refuse("no_room", t);
    const int64_t room_id = it->second;
    Running& running = rooms_.at(room_id);
    const std::string err = running.room->command(
        s.account_id, t, d, static_cast<double>(clock_.elapsed() - running.started));
    if (!err.empty()) s.refuse(err, t);
    // A command can end the run. finish destroys the room, so running must not be used after this.
    if (running.room->ended()) finish(room_id);
}

void Lobby::tick() {
    const int64_t now = clock_.elapsed();
    // Ended rooms are collected first because finish erases from rooms_, which would break the
    // loop over it.
    std::vector<int64_t> done;
    for (auto& [id, running] : rooms_) {
        running.room->tick(static_cast<double>(now - running.started));
        if (running.room->ended()) done.push_back(id);
    }
    for (int64_t id : done)
        finish(id);
    match(now);
}

void Lobby::finish(int64_t room_id) {
    auto it = rooms_.find(room_id);
    if (it == rooms_.end()) return;
    // The room is moved out before its entry is erased, so its results, players and score stay
    // readable until this function returns. A second call for the same id finds no entry and does
    // nothing.
    std::unique_ptr<Room> room = std::move(it->second.room);
    rooms_.erase(it);
    std::vector<int64_t> players = room->players();
    for (const auto& [id, result] : room->results()) {
        room_of_.erase(id);
        deliver(id, result);
        // A player who is offline gets the result at the next welcome; a later missed run replaces
        // an earlier one.
        if (!server_.ws().is_online(id)) missed_end_[id] = result;
    }
    // The share question moves trust between the loader and the friends in the party.
    if (const std::optional<bool> shared = room->shared(); shared && room->loader()) {
        const RunTuning& tune = room->tuning();
        for (int64_t id : players) {
            if (id == room->loader()) continue;
            social::change_trust(server_, room->loader(), id,
                                 *shared ? tune.share_delta : tune.keep_delta);
        }
    }
    if (room->endless()) {
        server_.store().add_run(players.size() > 1 ? "party" : "solo", room->score(),
                                room->islands(), server_.now(), players);
    }
}

// Pays one player's result into the island and leaves a notice of it.
void Lobby::deliver(int64_t account, const Json& result) {
    std::optional<IslandRecord> rec = server_.load_island(account);
    if (!rec) return;
    const Defs& defs = server_.defs();
    const int64_t t = server_.now();
    Amounts items;
    Json loot = Json::object();
    int64_t coins = to_int(result.value("coins", Json(0)));
    int64_t xp = to_int(result.value("xp", Json(0)));
    // Adds up items and bonus: 2 of an item in one and 3 in the other make 5. Coins and xp found
    // in the lists join their totals, while unknown ids and counts of zero or less are skipped.
    auto add_items = [&](const Json& list) {
        if (!list.is_object()) return;
        for (auto it = list.begin(); it != list.end(); ++it) {
            const int64_t n = to_int(it.value());
            if (n <= 0) continue;
            if (it.key() == "coins") {
                coins += n;
            } else if (it.key() == "xp") {
                xp += n;
            } else if (defs.has_item(it.key())) {
                const int64_t* had = items.get_ptr(it.key());
                items.set(it.key(), (had ? *had : 0) + n);
                loot[it.key()] = to_int(loot.value(it.key(), Json(0))) + n;
            }
        }
    };
    add_items(result.value("items", Json::object()));
    add_items(result.value("bonus", Json::object()));
    // As in embark, the island is advanced to the present before its contents change.
    Sim::tick(rec->state, defs, t);
    if (!items.empty()) Dock::add(rec->state, defs, items, t);
    Sim::give(rec->state, "coins", coins);
    Json events = Json::array();
    Sim::add_xp(rec->state, defs, xp, events);
    // Without a successful save there is no notice, so a player is not told of loot the island
    // never received.
    if (!server_.save_island(account, rec->state, rec->version + 1)) return;
    server_.store().add_notice(
        account,
        dump_json(Json{{"t", "expedition_loot"}, {"items", loot}, {"coins", coins}, {"xp", xp}}));
}

// ---------------------------------------------------------------------------------------
// Sessions

void Lobby::welcomed(WsSession& s) {
    const int64_t me = s.account_id;
    // A running room comes first; a missed result stays stored for a later welcome.
    if (auto it = room_of_.find(me); it != room_of_.end()) {
        Running& running = rooms_.at(it->second);
        running.room->rejoin(me, static_cast<double>(clock_.elapsed() - running.started));
        return;
    }
    if (auto it = missed_end_.find(me); it != missed_end_.end()) {
        s.send("exp.end", Json{{"result", it->second}});
        missed_end_.erase(it);
    }
}

void Lobby::gone(WsSession& s) {
    const int64_t me = s.account_id;
    if (server_.ws().is_online(me)) return;  // another connection of the account stays
    // Nobody is left to tell, hence the silent forms. If the account led a party, this closes it
    // for the others.
    leave_queue(me, false);
    leave_party(me, false);
    if (auto it = room_of_.find(me); it != room_of_.end()) {
        // The entry in room_of_ stays, which lets welcomed put the player back into the same room
        // on reconnecting.
        rooms_.at(it->second).room->set_connected(me, false);
    }
}

}  // namespace tavu::devserver
