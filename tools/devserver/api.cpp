// The routes the game calls: login, the island and its actions, telemetry, the update check,
// advertisement rewards, tickets, the account and the leaderboard.

#include <algorithm>
#include <map>
#include <set>

#include <QRandomGenerator>

#include "core/sim.hpp"
#include "devserver/portal.hpp"
#include "devserver/server.hpp"
#include "devserver/social.hpp"

namespace tavu::devserver {

namespace {

// Registers the handlers that the server runs for game requests; registration happens in one call,
// while the handlers run later, per request, and share the server's store, options, manifest and
// clock. A login turns a device id into an account and a fresh token. Handlers on player routes
// then work on the account id found in the call. Those that change an island load its record, run
// the simulation on it, raise its version and save it in a store transaction together with the id
// of the request, so a repeated request is answered from the stored result. The helpers before
// them check and shape input, and count days and weeks in UTC.
constexpr size_t MIN_DEVICE_ID = 16;
constexpr size_t MAX_DEVICE_ID = 256;
constexpr size_t MAX_NAME = 24;  // characters, as the rename field allows
constexpr size_t MAX_AVATAR = 32;
constexpr size_t MAX_EVENTS = 200;
// Compared with size(), so it counts bytes: a name of 32 two-byte letters already fills it.
constexpr size_t MAX_EVENT_NAME = 64;
// What telemetry the server keeps: one post, one account's newest, everyone's newest.
constexpr size_t MAX_TELEMETRY_POST = 64 * 1024;
constexpr int64_t TELEMETRY_PER_ACCOUNT = 256 * 1024;
constexpr int64_t TELEMETRY_TOTAL = 8 * 1024 * 1024;
// These limits are per UTC day as day_of counts it, so the counts start again at 00:00 UTC
// whatever the player's time zone.
constexpr int64_t ENERGY_ADS_PER_DAY = 5;
constexpr int64_t TICKET_ADS_PER_DAY = 3;
constexpr int64_t ENERGY_PER_AD = 20;
constexpr size_t LEADERBOARD_TOP = 50;
constexpr const char* TICKET_ITEM = "expedition_ticket";

// Gives null both for a missing key and for a value of another type, so one test covers the two.
// The pointer leads into obj and is valid only while that Json lives unchanged.
const std::string* string_field(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per code
// point: a two-byte letter counts once, but a combining accent counts as a character of its own.
size_t utf8_length(const std::string& s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A display name: trimmed, 1 to 24 characters, no control characters.
std::optional<std::string> clean_name(const std::string& raw) {
    // Only spaces and tabs are trimmed. For two spaces, "Ada" and one space, b is 2 and e is 4, so
    // substr takes 3 bytes from 2. An empty or all-blank name leaves b at npos and is refused
    // before the subtraction.
    size_t b = raw.find_first_not_of(" \t");
    size_t e = raw.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    std::string name = raw.substr(b, e - b + 1);
    if (utf8_length(name) > MAX_NAME) return std::nullopt;
    // Where char is signed, the bytes of multi-byte letters are negative; without the test for c
    // >= 0 they would count as below 0x20 and every such name would be refused. A tab inside the
    // name is refused here, as trimming reaches only the ends.
    for (char c : name)
        if ((c >= 0 && c < 0x20) || c == 0x7F) return std::nullopt;
    // Invalid UTF-8 would come back altered from a JSON round trip.
    std::optional<Json> back = parse_json(dump_json(Json(name)));
    if (!back || !back->is_string() || back->get<std::string>() != name) return std::nullopt;
    return name;
}

// Accepts only lowercase ASCII letters, digits, underscore and hyphen, so the byte limit is a
// character limit too. It checks the form alone, not whether such an avatar exists.
bool clean_avatar(const std::string& a) {
    if (a.empty() || a.size() > MAX_AVATAR) return false;
    return std::all_of(a.begin(), a.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Used for op ids, telemetry batch ids and reward ids alike. Only visible ASCII passes: the bounds
// leave out the space (0x20) and DEL (0x7F), and bytes of 0x80 and up fail whether char is signed
// or not.
bool clean_op_id(const std::string& id) {
    if (id.empty() || id.size() > Server::MAX_OP_ID) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// Eight 32-bit words from the operating system's generator, each written as eight hex digits, make
// a token of 64 characters. The shift runs from 28 down to 0, so the highest digit comes first and
// leading zeros are kept: 0x0A2B3C4D becomes 0a2b3c4d.
std::string new_token() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (quint32 w : words) {
        for (int shift = 28; shift >= 0; shift -= 4)
            out += HEX[(w >> shift) & 0xF];
    }
    return out;
}

// Integer division rounds towards zero, so times before 1970 need the shift to round down: t = -1
// gives -86400 / 86400 = -1, the day before day 0, where plain division would give 0.
int64_t day_of(int64_t t) {
    return t >= 0 ? t / 86400 : (t - 86399) / 86400;
}

// Monday 00:00 UTC of the week holding t, by the same week count the expedition uses.
int64_t week_start(int64_t t) {
    // Day 0 was a Thursday, three days after a Monday, hence the 3 added here and taken off again
    // at the end. Monday 5 January 1970 is day 4: shifted is 7, week is 1, and 1 * 7 - 3 gives day
    // 4 back. Day 3, the Sunday before, has shifted 6 and week 0, which starts on day -3.
    const int64_t day = day_of(t);
    const int64_t shifted = day + 3;
    const int64_t week = shifted >= 0 ? shifted / 7 : (shifted - 6) / 7;
    return (week * 7 - 3) * 86400;
}

}  // namespace

void Server::add_game_routes() {
    route("POST", "/v1/auth/device", Access::Open, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        const std::string* device = body ? string_field(*body, "device_id") : nullptr;
        if (!device || device->size() < MIN_DEVICE_ID || device->size() > MAX_DEVICE_ID) {
            return Response::error(400, "invalid");
        }
        // The proof is asked for only when a portal secret is configured and portal_device picks
        // out the id; other device ids go on without one.
        if (!options_.portal_secret.empty() && portal_device(*device) &&
            !portal_proof_ok(options_.portal_secret, *device, *body)) {
            return Response::error(401, "unauthorized");
        }
        std::string name;
        // A missing, null or empty name means that none was given, and login goes on. A name of
        // blanks only is not empty here, so it reaches clean_name and is refused with 400.
        if (const Json* n = find_key(*body, "name"); n && !n->is_null() && *n != "") {
            std::optional<std::string> clean =
                n->is_string() ? clean_name(n->get<std::string>()) : std::nullopt;
            if (!clean) return Response::error(400, "invalid");
            name = *clean;
        }
        // The store finds accounts by this hash, not by the raw id. The prefix is part of the
        // hashed text: if it changed, known devices would no longer match their accounts and would
        // be given new ones.
        const std::string device_hash = sha256_hex("tavu-device:" + *device);
        std::optional<Account> account = store_.account_by_device(device_hash);
        // The name is used only when the account is created; a known device keeps its stored name,
        // whatever this request says.
        if (!account) account = store_.create_account(device_hash, name, now());
        if (!account) return Response::error(500, "server");
        if (options_.seed_friend) social::welcome(*this, account->id);
        const std::string token = new_token();
        // The store receives the hash of the token, while the token itself goes out in the answer.
        // The last two arguments pass on the per-account token limit and the oldest creation time
        // that still counts.
        if (!store_.add_token(sha256_hex(token), account->id, now(), TOKENS_PER_ACCOUNT,
                              now() - TOKEN_SECONDS)) {
            return Response::error(500, "server");
        }
        Response r = Response::json(200, Json{{"token", token}, {"account", account->to_json()}});
        r.account_id = account->id;
        return r;
    });

    // The body arrives as finished text and is moved into the response, so it is not parsed or
    // dumped again here.
    route("GET", "/v1/island", Access::Player, [this](Call& c) {
        std::optional<std::string> answer = island_read_answer(c);
        if (!answer) return Response::error(500, "server");
        Response r;
        r.body = std::move(*answer);
        return r;
    });

    route("POST", "/v1/island/actions", Access::Player, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        const Json* ops = body ? find_key(*body, "ops") : nullptr;
        if (!ops || !ops->is_array()) return Response::error(400, "invalid");
        if (ops->size() > MAX_OPS) return Response::error(400, "too_many_ops");
        // The whole batch is checked before the transaction opens, so one malformed op at the end
        // means that none is applied. The loop further down relies on this when it dereferences
        // op_id and action without testing them.
        for (const Json& op : *ops) {
            const std::string* id = op.is_object() ? string_field(op, "op_id") : nullptr;
            const Json* action = op.is_object() ? find_key(op, "action") : nullptr;
            if (!id || !clean_op_id(*id) || !action || !action->is_object()) {
                return Response::error(400, "invalid");
            }
        }
        // The island is read inside the transaction that later writes it. From here on, each early
        // return has to roll back first, or the transaction would stay open.
        if (!store_.begin()) return Response::error(500, "server");
        std::optional<IslandRecord> rec = load_island(c.account_id);
        if (!rec) {
            store_.rollback();
            return Response::error(500, "server");
        }
        // One time serves the whole batch, so its ops are all applied as of the same moment.
        const int64_t t = now();
        Json results = Json::array();
        // Results by op id for this batch, filled from both the store and newly applied ops. An id
        // sent twice in one batch is applied once and answered twice.
        std::map<std::string, OpResult> seen;
        bool changed = false;
        auto result_of = [&](const std::string& id, const OpResult& r) {
            results.push_back(Json{{"op_id", id}, {"ok", r.ok}, {"err", r.err}});
        };
        for (const Json& op : *ops) {
            const std::string id = *string_field(op, "op_id");
            // An id seen before applies nothing and answers what it answered the first time:
            // the client is retrying a batch whose answer it never got, and must still hear
            // of a refusal.
            if (auto it = seen.find(id); it != seen.end()) {
                result_of(id, it->second);
                continue;
            }
            if (std::optional<OpResult> first = store_.op_result(c.account_id, id)) {
                seen.emplace(id, *first);
                result_of(id, *first);
                continue;
            }
            // A refused action is a result, not an error: it is stored under its id, reported with
            // its err, and the next op still runs. Only a failing store ends the batch.
            ActionResult r = Sim::apply(rec->state, *defs_, *find_key(op, "action"), t);
            const OpResult result{r.ok, r.err};
            // The result is written in the same transaction as the island, so an op cannot be
            // remembered while its effect is lost, or the reverse.
            if (!store_.add_op(c.account_id, id, result, t)) {
                store_.rollback();
                return Response::error(500, "server");
            }
            seen.emplace(id, result);
            // Set for refused ops too. A batch with three new ops raises the version by one, not
            // three; a batch made only of repeats saves nothing and leaves the version as it was.
            changed = true;
            result_of(id, result);
        }
        if (changed) {
            ++rec->version;
            if (!save_island(c.account_id, rec->state, rec->version)) {
                store_.rollback();
                return Response::error(500, "server");
            }
        }
        Json answer = island_answer(c, rec->state, rec->version);
        answer["results"] = std::move(results);
        // The answer is ready but is sent only after the commit succeeds. Otherwise the client
        // would take ops as done that the store had dropped; after a 500 it can send the same ids
        // again.
        if (!store_.commit()) {
            store_.rollback();
            return Response::error(500, "server");
        }
        return Response::json(200, answer);
    });

    route("POST", "/v1/telemetry", Access::Player, [this](Call& c) {
        // Tested before parsing, so an oversized body costs no JSON work.
        if (c.req.body.size() > MAX_TELEMETRY_POST) return Response::error(413, "too_large");
        std::optional<Json> body = c.req.json_object();
        const Json* events = body ? find_key(*body, "events") : nullptr;
        if (!events || !events->is_array() || events->size() > MAX_EVENTS) {
            return Response::error(400, "invalid");
        }
        // A batch id is stored once: a batch sent again (its answer was lost) adds nothing.
        const std::string* batch_id = string_field(*body, "batch_id");
        // string_field alone can't tell a missing batch_id from one of the wrong type. Missing is
        // allowed and just gives no protection against repeats; a number such as 5 is refused.
        if (find_key(*body, "batch_id") && (!batch_id || !clean_op_id(*batch_id))) {
            return Response::error(400, "invalid");
        }
        // All events are checked before the first is stored, so a post is refused as a whole.
        // Props may be missing or null, and both are stored as an empty object.
        for (const Json& e : *events) {
            const std::string* name = e.is_object() ? string_field(e, "name") : nullptr;
            const Json* props = e.is_object() ? find_key(e, "props") : nullptr;
            if (!name || name->empty() || name->size() > MAX_EVENT_NAME ||
                (props && !props->is_object() && !props->is_null())) {
                return Response::error(400, "invalid");
            }
        }
        if (batch_id && store_.batch_applied(c.account_id, *batch_id)) {
            return Response::json(200, Json{{"stored", 0}});
        }
        store_.begin();
        if (batch_id) store_.add_batch(c.account_id, *batch_id, now());
        for (const Json& e : *events) {
            const Json* props = find_key(e, "props");
            const Json p = props && props->is_object() ? *props : Json::object();
            store_.add_telemetry(c.account_id, *string_field(e, "name"), dump_json(p), now());
        }
        // Trimming follows the inserts, so the new events count towards both limits.
        store_.trim_telemetry(c.account_id, TELEMETRY_PER_ACCOUNT, TELEMETRY_TOTAL);
        store_.commit();
        return Response::json(200, Json{{"stored", events->size()}});
    });

    // A plain GET that reaches this handler is told by status 426 that the path expects a protocol
    // upgrade.
    route("GET", "/ws", Access::Open,
          [](Call&) { return Response::error(426, "upgrade_required"); });

    route("GET", "/health", Access::Open, [this](Call&) {
        return Response::json(200, Json{{"protocol", protocol_}});
    });

    route("GET", "/indir/surumler.json", Access::Open,
          [this](Call&) { return Response::json(200, manifest_); });

    auto page = [this](Call&) {
        // Works one character at a time on the input, so the ampersand of an entity it has just
        // written is not escaped again.
        auto esc = [](const std::string& s) {
            std::string out;
            for (char ch : s) {
                switch (ch) {
                    case '<':
                        out += "&lt;";
                        break;
                    case '>':
                        out += "&gt;";
                        break;
                    case '&':
                        out += "&amp;";
                        break;
                    case '"':
                        out += "&quot;";
                        break;
                    default:
                        out += ch;
                }
            }
            return out;
        };
        // A text version is shown without its JSON quotes, a number such as 12 is dumped as 12,
        // and a missing version gives empty text.
        auto version_of = [](const Json& obj) {
            const Json* v = find_key(obj, "version");
            return v ? (v->is_string() ? v->get<std::string>() : dump_json(*v)) : std::string();
        };
        const Json* ios = find_key(manifest_, "ios");
        std::string html =
            "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>Tavu</title></head><body>\n<h1>Tavu</h1>\n<ul>\n";
        if (find_key(manifest_, "android")) {
            html += "<li>Android: " + esc(version_of(manifest_)) + "</li>\n";
        }
        if (ios && ios->is_object()) html += "<li>iOS: " + esc(version_of(*ios)) + "</li>\n";
        html += "</ul>\n<p><a href=\"surumler.json\">surumler.json</a></p>\n</body></html>\n";
        Response r;
        r.content_type = "text/html; charset=utf-8";
        r.body = std::move(html);
        return r;
    };
    route("GET", "/indir/", Access::Open, page);
    route("GET", "/indir", Access::Open, page);

    // Counts what is left today from the allowance rows. The kinds "ad_ticket" and "ticket" are
    // counted apart, so a ticket earned by an advertisement does not use up the free one.
    auto ads_status = [this](int64_t account) {
        const int64_t day = day_of(now());
        const int64_t energy =
            ENERGY_ADS_PER_DAY - store_.allowance_used(account, day, "ad_energy");
        const int64_t ticket =
            TICKET_ADS_PER_DAY - store_.allowance_used(account, day, "ad_ticket");
        const int64_t free = FREE_TICKETS_PER_DAY - store_.allowance_used(account, day, "ticket");
        // The floor at 0 matters if a daily limit is lowered: with 5 used and a new limit of 3 the
        // difference is -2, and the client still sees 0.
        return Json{{"energy_left", std::max<int64_t>(0, energy)},
                    {"ticket_left", std::max<int64_t>(0, ticket)},
                    {"energy_amount", ENERGY_PER_AD},
                    {"free_ticket", free > 0}};
    };

    // The lambda is captured by value, since the handler runs after this function has returned and
    // its locals are gone.
    route("GET", "/v1/ads/status", Access::Player,
          [ads_status](Call& c) { return Response::json(200, ads_status(c.account_id)); });

    route("POST", "/v1/ads/reward", Access::Player, [this, ads_status](Call& c) {
        std::optional<Json> body = c.req.json_object();
        const std::string* placement = body ? string_field(*body, "placement") : nullptr;
        if (!placement || (*placement != "energy" && *placement != "ticket")) {
            return Response::error(400, "invalid");
        }
        // A client that never got its answer sends the same reward id again: it gets the
        // first answer's result, and the reward is applied once.
        std::string reward_id;
        if (const Json* id = find_key(*body, "reward_id"); id && !id->is_null()) {
            if (!id->is_string() || !clean_op_id(id->get<std::string>())) {
                return Response::error(400, "invalid");
            }
            reward_id = id->get<std::string>();
        }
        // Stores the refusal under the reward id, so the same id keeps getting it even after the
        // cause has passed: an id refused with ad_limit today is refused tomorrow too, and a new
        // advertisement needs a new id. Malformed requests and server errors don't come through
        // here and are not remembered.
        auto refuse = [&](int status, const char* err) {
            if (!reward_id.empty()) {
                store_.add_reward(c.account_id, reward_id, RewardRow{status, err, "{}"});
            }
            return Response::error(status, err);
        };
        const std::optional<RewardRow> seen =
            reward_id.empty() ? std::nullopt : store_.reward(c.account_id, reward_id);
        if (seen && seen->status != 200) return Response::error(seen->status, seen->err);

        // Must spell the same kinds that ads_status reads, or the counts shown would not follow
        // the rewards given.
        const std::string kind = "ad_" + *placement;
        const int64_t t = now();
        std::optional<IslandRecord> rec = load_island(c.account_id);
        if (!rec) return Response::error(500, "server");
        IslandState& s = rec->state;
        // A repeat of a granted reward gets the island and the advertisement counts as they are
        // now, with only granted taken from the first time. Nothing is ticked, given or counted.
        if (seen) {
            Json answer = island_answer(c, s, rec->version);
            answer["ads"] = ads_status(c.account_id);
            answer["granted"] = parse_json(seen->granted).value_or(Json::object());
            return Response::json(200, answer);
        }
        const int64_t per_day = *placement == "energy" ? ENERGY_ADS_PER_DAY : TICKET_ADS_PER_DAY;
        if (store_.allowance_used(c.account_id, day_of(t), kind) >= per_day) {
            return refuse(429, "ad_limit");
        }
        // Brings the island up to the present before the room for energy is measured; otherwise
        // the gain would be worked out from an old amount.
        Sim::tick(s, *defs_, t);
        Json granted = Json::object();
        if (*placement == "energy") {
            const int64_t max = Sim::energy_max(*defs_);
            // The gain is cut to the room left. With a maximum of 100, energy 90 gains 10 and not
            // 20; at 100 the gain is 0 and the request is refused before use_allowance, so it
            // costs none of the day's advertisements.
            const int64_t gain = std::min(ENERGY_PER_AD, max - s.energy);
            if (gain <= 0) return refuse(409, "energy_full");
            s.energy += gain;
            // Filling up moves energy_at to now. A gain that stays below the maximum leaves it as
            // the tick set it.
            if (s.energy >= max) s.energy_at = t;
            granted["energy"] = gain;
        } else {
            Sim::give(s, TICKET_ITEM, 1);
            granted[TICKET_ITEM] = 1;
        }
        ++rec->version;
        store_.begin();
        // The allowance, the island and the reward id are written in one transaction, and the
        // first failure undoes them all. Without that, a retry could be paid twice, or a day's
        // advertisement spent for nothing.
        if (!store_.use_allowance(c.account_id, day_of(t), kind) ||
            !save_island(c.account_id, s, rec->version) ||
            (!reward_id.empty() &&
             !store_.add_reward(c.account_id, reward_id, RewardRow{200, "", dump_json(granted)}))) {
            store_.rollback();
            return Response::error(500, "server");
        }
        Json answer = island_answer(c, s, rec->version);
        store_.commit();
        // Read after use_allowance, so this reward is already counted: the day's first energy
        // advertisement answers with energy_left 4.
        answer["ads"] = ads_status(c.account_id);
        answer["granted"] = std::move(granted);
        return Response::json(200, answer);
    });

    // Only reports the free tickets; asking does not use one.
    route("GET", "/v1/tickets", Access::Player, [this](Call& c) {
        const int64_t used = store_.allowance_used(c.account_id, day_of(now()), "ticket");
        return Response::json(200,
                              Json{{"free_left", std::max<int64_t>(0, FREE_TICKETS_PER_DAY - used)},
                                   {"free_per_day", FREE_TICKETS_PER_DAY}});
    });

    route("PATCH", "/v1/me", Access::Player, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        std::optional<Account> account = store_.account(c.account_id);
        if (!body || !account) return Response::error(400, "invalid");
        const Json* name = find_key(*body, "name");
        const Json* avatar = find_key(*body, "avatar");
        if (!name && !avatar) return Response::error(400, "invalid");
        // Unlike at login, a null or empty name is an error here. Both fields are checked on the
        // local copy before the single update, so a good name sent with a bad avatar changes
        // nothing.
        if (name) {
            std::optional<std::string> clean =
                name->is_string() ? clean_name(name->get<std::string>()) : std::nullopt;
            if (!clean) return Response::error(400, "invalid");
            account->name = *clean;
        }
        if (avatar) {
            if (!avatar->is_string() || !clean_avatar(avatar->get<std::string>())) {
                return Response::error(400, "invalid");
            }
            account->avatar = avatar->get<std::string>();
        }
        if (!store_.update_account(*account)) return Response::error(500, "server");
        return Response::json(200, Json{{"account", account->to_json()}});
    });

    route("GET", "/v1/leaderboard", Access::Player, [this](Call& c) {
        const std::string scope = c.req.param("scope");
        const std::string size = c.req.param("size");
        if ((scope != "week" && scope != "all") || (size != "solo" && size != "party")) {
            return Response::error(400, "invalid");
        }
        // For "all" the start time is 0. The loop below ranks the runs in the order they come
        // back, so the board depends on the store giving the best first.
        const std::vector<RunRow> runs = store_.runs(size, scope == "week" ? week_start(now()) : 0);
        std::map<int64_t, std::string> names;
        // Looks each account up once per request and remembers it, as one player can appear in
        // many runs. An account that isn't found gets an empty name, which is remembered too.
        auto name_of = [&](int64_t id) {
            auto it = names.find(id);
            if (it == names.end()) {
                std::optional<Account> a = store_.account(id);
                it = names.emplace(id, a ? a->name : std::string()).first;
            }
            return it->second;
        };
        Json top = Json::array();
        Json me = nullptr;
        std::set<int64_t> ranked;  // solo: each player's best run only
        int64_t rank = 0;
        for (const RunRow& run : runs) {
            if (size == "solo") {
                // Skipped runs take no rank: solo runs by A, A and B rank A first and B second.
                // Party runs are not filtered, so the same players can hold several places.
                if (run.players.empty() || ranked.contains(run.players.front())) continue;
                ranked.insert(run.players.front());
            }
            ++rank;
            const bool mine = std::find(run.players.begin(), run.players.end(), c.account_id) !=
                              run.players.end();
            // The first match is the caller's highest place; later runs of theirs don't replace
            // it.
            if (mine && me.is_null()) me = Json{{"rank", rank}, {"score", run.score}};
            if (top.size() < LEADERBOARD_TOP) {
                Json players = Json::array();
                for (int64_t id : run.players)
                    players.push_back(Json{{"id", id}, {"name", name_of(id)}});
                top.push_back(Json{{"rank", rank},
                                   {"players", std::move(players)},
                                   {"islands", run.islands},
                                   {"score", run.score}});
            }
            // A full top list alone doesn't end the loop, because the caller may stand lower:
            // someone in place 120 still gets rank 120. A caller with no run makes it go through
            // all the runs, and me stays null.
            if (top.size() >= LEADERBOARD_TOP && !me.is_null()) break;
        }
        return Response::json(200, Json{{"top", std::move(top)}, {"me", std::move(me)}});
    });
}

}  // namespace tavu::devserver
