// The test-control API; control_api.hpp lists every call with its fields.

#include <QDateTime>

#include "devserver/control_api.hpp"
#include "devserver/server.hpp"

namespace tavu::devserver {

namespace {

// Registers the HTTP calls through which tests steer the server and look inside it. A typical
// handler parses the body as a JSON object, checks its fields, then changes a Server member, the
// store or the WebSocket side, and answers in JSON. Checks come before changes, so a call refused
// with 400 leaves the state alone, apart from a fault id it may have used up. The two integer
// helpers return nullopt both for a missing value and for one that is not a number, so callers
// with a default apply it in either case.
std::optional<int64_t> int_field(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    if (!v || !is_number(*v)) return std::nullopt;
    return to_int(*v);
}

// The query text is parsed as JSON: "12" gives 12, while "abc" gives nullopt. Request::param
// returns an empty string for an absent key, so ?since= and no since at all are the same here.
std::optional<int64_t> int_param(const Request& req, std::string_view key) {
    const std::string v = req.param(key);
    if (v.empty()) return std::nullopt;
    std::optional<Json> j = parse_input(v);
    if (!j || !is_number(*j)) return std::nullopt;
    return to_int(*j);
}

Response invalid() {
    return Response::error(400, "invalid");
}
Response ok() {
    return Response::json(200, Json{{"ok", true}});
}

}  // namespace

// The handlers capture this and read the members when they are called, so the Server must outlive
// its routes.
void Server::add_control_routes() {
    const std::string clock(control::CLOCK);
    // The offset is worked out from now() on each call, not read from clock_offset_. With the
    // clock frozen at 1000 it is 0 when the system time is 1000 and -10 ten seconds later. Both
    // clock handlers hold a copy of this lambda, because the local one is gone by the time they
    // run.
    auto clock_answer = [this] {
        return Response::json(200, Json{{"now", now()},
                                        {"offset", now() - QDateTime::currentSecsSinceEpoch()},
                                        {"frozen", frozen_at_.has_value()}});
    };
    route("GET", clock, Access::Control, [clock_answer](Call&) { return clock_answer(); });
    route("POST", clock, Access::Control, [this, clock_answer](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        // Starting from the current time lets a body with only "frozen" stop or release the clock
        // without moving it.
        int64_t target = now();
        // The first numeric field wins, in the order now, offset, advance; the others are then
        // ignored.
        if (auto v = int_field(*body, "now")) {
            target = *v;
        } else if (auto off = int_field(*body, "offset")) {
            // Counted from the system time, so a second offset replaces the first instead of
            // adding to it.
            target = QDateTime::currentSecsSinceEpoch() + *off;
        } else if (auto adv = int_field(*body, "advance")) {
            // Counted from the server's own clock, so repeated advances add up.
            target = now() + *adv;
        } else if (!find_key(*body, "frozen")) {
            return invalid();
        }
        // Without a "frozen" field the clock stays as it was: advancing a frozen clock moves it
        // and leaves it frozen.
        bool frozen = frozen_at_.has_value();
        if (const Json* f = find_key(*body, "frozen")) {
            if (!f->is_boolean()) return invalid();
            frozen = f->get<bool>();
        }
        // The offset is renewed even when only the freeze changes, so a released clock runs on
        // from where it stood. Frozen at 1500 and released at system time 1100, it gets offset 400
        // and continues from 1500 without a jump.
        clock_offset_ = target - QDateTime::currentSecsSinceEpoch();
        frozen_at_ = frozen ? std::optional<int64_t>(target) : std::nullopt;
        return clock_answer();
    });

    route("POST", std::string(control::FAIL), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        const Json* path = find_key(*body, "path");
        const Json* mode = find_key(*body, "mode");
        if (!path || !path->is_string() || !path->get<std::string>().starts_with("/") || !mode ||
            !mode->is_string()) {
            return invalid();
        }
        Fault f;
        // Taken before the remaining checks, so a call refused below leaves a gap in the ids.
        f.id = next_fault_id_++;
        f.path = path->get<std::string>();
        if (f.path.ends_with("*")) {
            f.prefix = true;
            f.path.pop_back();
        }
        f.mode = mode->get<std::string>();
        if (f.mode != control::MODE_STATUS && f.mode != control::MODE_DROP &&
            f.mode != control::MODE_TRUNCATE && f.mode != control::MODE_HANG &&
            f.mode != control::MODE_APPLIED_HANG) {
            return invalid();
        }
        if (const Json* m = find_key(*body, "method")) {
            if (!m->is_string()) return invalid();
            f.method = m->get<std::string>();
        }
        f.left = int_field(*body, "count").value_or(1);
        // Zero is refused because it marks a used-up fault, which the fault list skips; -1 stands
        // for no limit.
        if (f.left == 0 || f.left < -1) return invalid();
        if (auto status = int_field(*body, "status")) {
            // The range is checked on the 64-bit value, before the cast to int could change it.
            if (*status < 100 || *status > 599) return invalid();
            f.status = static_cast<int>(*status);
        }
        // The JSON type of "body" picks the format: "hi" is sent as the bare text hi, while {"a":
        // 1} is serialized as JSON. No body gives an empty string, still with the JSON content
        // type.
        const Json* fbody = find_key(*body, "body");
        if (fbody && fbody->is_string()) {
            f.body = fbody->get<std::string>();
            f.content_type = "text/plain; charset=utf-8";
        } else {
            f.body = fbody ? dump_json(*fbody) : std::string();
            f.content_type = "application/json";
        }
        // Must follow the body step, which sets a default type that this one overrides.
        if (const Json* ct = find_key(*body, "content_type"); ct && ct->is_string()) {
            f.content_type = ct->get<std::string>();
        }
        if (const Json* headers = find_key(*body, "headers")) {
            if (!headers->is_object()) return invalid();
            for (const auto& [name, value] : headers->items()) {
                if (!value.is_string()) return invalid();
                const std::string v = value.get<std::string>();
                // Names and values are written straight into the response head. A line break would
                // end the header early, and a colon in the name would shift where the value
                // starts.
                if (name.find_first_of("\r\n:") != std::string::npos ||
                    v.find_first_of("\r\n") != std::string::npos) {
                    return invalid();
                }
                f.headers.emplace_back(name, v);
            }
        }
        faults_.push_back(std::move(f));
        // The id is read back from the list because f has just been moved from.
        return Response::json(200, Json{{"id", faults_.back().id}});
    });

    route("GET", std::string(control::FAULTS), Access::Control, [this](Call&) {
        Json list = Json::array();
        for (const Fault& f : faults_) {
            // Used-up faults can still be in faults_, so they are filtered out here.
            if (f.left == 0) continue;
            list.push_back(Json{{"id", f.id},
                                {"path", f.prefix ? f.path + "*" : f.path},
                                {"method", f.method},
                                {"mode", f.mode},
                                {"left", f.left}});
        }
        return Response::json(200, Json{{"faults", std::move(list)}});
    });

    route("POST", std::string(control::FAULTS_CLEAR), Access::Control, [this](Call&) {
        // Only the list is emptied: next_fault_id_ keeps counting, so ids from before are not
        // handed out again by this call.
        faults_.clear();
        return ok();
    });

    route("POST", std::string(control::REVOKE), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        int revoked = 0;
        // "account_id" takes precedence when both fields are given. Tokens are revoked before the
        // sockets close, so a client that reconnects at once no longer has a valid one.
        if (auto account = int_field(*body, "account_id")) {
            revoked = store_.revoke_account_tokens(*account);
            ws_->close_account(*account);
        } else if (const Json* token = find_key(*body, "token"); token && token->is_string()) {
            // The store and the WebSocket side both look tokens up by this hash, not by the token
            // text.
            const std::string hash = sha256_hex(token->get<std::string>());
            revoked = store_.revoke_token(hash);
            ws_->close_token(hash);
        } else {
            return invalid();
        }
        return Response::json(200, Json{{"revoked", revoked}});
    });

    route("POST", std::string(control::NOTICE), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        auto account = int_field(*body, "account_id");
        const Json* notice = find_key(*body, "notice");
        if (!account || !notice || !notice->is_object()) return invalid();
        if (!store_.account(*account)) return Response::error(404, "no_account");
        store_.add_notice(*account, dump_json(*notice));
        return ok();
    });

    route("GET", std::string(control::LOG), Access::Control, [this](Call& c) {
        const std::string path = c.req.param("path");
        const int64_t since = int_param(c.req, "since").value_or(0);
        Json list = Json::array();
        for (const LogEntry& e : log_) {
            // The path must match in full, without prefixes. Passing the last seq already seen as
            // since returns just the newer entries.
            if (e.seq <= since || (!path.empty() && e.path != path)) continue;
            list.push_back(Json{{"seq", e.seq},
                                {"at", e.at},
                                {"method", e.method},
                                {"path", e.path},
                                {"query", e.query},
                                {"status", e.status},
                                {"fault", e.fault},
                                {"bearer", e.bearer},
                                {"account_id", e.account_id},
                                {"body", e.body}});
        }
        return Response::json(200, Json{{"requests", std::move(list)}});
    });

    route("GET", std::string(control::TELEMETRY), Access::Control, [this](Call&) {
        Json list = Json::array();
        for (const TelemetryRow& row : store_.telemetry()) {
            // Props are stored as text; text that does not parse is listed as an empty object, so
            // one bad row does not fail the call.
            list.push_back(Json{{"account_id", row.account_id},
                                {"name", row.name},
                                {"props", parse_json(row.props).value_or(Json::object())},
                                {"at", row.at}});
        }
        return Response::json(200, Json{{"events", std::move(list)}});
    });

    route("POST", std::string(control::MANIFEST), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        manifest_ = std::move(*body);
        return ok();
    });

    route("POST", std::string(control::HEALTH), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        // A bad body becomes a missing protocol, so one check covers both. The upper bound also
        // keeps the cast to int exact.
        auto protocol = body ? int_field(*body, "protocol") : std::nullopt;
        if (!protocol || *protocol < 0 || *protocol > 1000000) return invalid();
        protocol_ = static_cast<int>(*protocol);
        return ok();
    });

    route("GET", std::string(control::ISLAND), Access::Control, [this](Call& c) {
        auto account = int_param(c.req, "account_id");
        if (!account) return invalid();
        if (!store_.account(*account)) return Response::error(404, "no_account");
        std::optional<IslandRecord> rec = load_island(*account);
        if (!rec) return Response::error(500, "server");
        return Response::json(200,
                              Json{{"state", rec->state.to_dict()}, {"version", rec->version}});
    });

    route("POST", std::string(control::ISLAND), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        auto account = int_field(*body, "account_id");
        const Json* state = find_key(*body, "state");
        if (!account || !state) return invalid();
        if (!store_.account(*account)) return Response::error(404, "no_account");
        std::string why;
        // The state is checked against the loaded definitions before anything is saved, and the
        // reason for a refusal goes back to the test in "why".
        std::optional<IslandState> s = IslandState::from_dict(*state, defs_.get(), &why);
        if (!s) return Response::json(400, Json{{"err", "invalid"}, {"why", why}});
        std::optional<StoredIsland> old = store_.island(*account);
        // The first stored island gets version 1; replacing one at version 7 gives 8.
        const int64_t version = (old ? old->version : 0) + 1;
        if (!save_island(*account, *s, version)) return Response::error(500, "server");
        return Response::json(200, Json{{"version", version}});
    });

    route("POST", std::string(control::RUNS), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        const Json* size = find_key(*body, "size");
        auto score = int_field(*body, "score");
        const Json* players = find_key(*body, "players");
        // Comparing the JSON value with a string also refuses a size that is not a string.
        if (!size || (*size != "solo" && *size != "party") || !score || !players ||
            !players->is_array() || players->empty()) {
            return invalid();
        }
        std::vector<int64_t> ids;
        for (const Json& p : *players) {
            // An unknown player answers 400 here, not the 404 of the calls that name one account.
            // The run is added after the loop, so a bad entry stores nothing.
            if (!is_number(p) || !store_.account(to_int(p))) return invalid();
            ids.push_back(to_int(p));
        }
        // A run without "at" is dated by the server's clock, so moving that clock also moves the
        // run.
        auto id = store_.add_run(size->get<std::string>(), *score,
                                 int_field(*body, "islands").value_or(1),
                                 int_field(*body, "at").value_or(now()), ids);
        if (!id) return Response::error(500, "server");
        return Response::json(200, Json{{"id", *id}});
    });

    route("GET", std::string(control::WS), Access::Control, [this](Call&) {
        Json list = Json::array();
        // Entries are per session, so an account with two sockets is listed twice.
        for (const WsSession* s : ws_->sessions())
            list.push_back(Json{{"account_id", s->account_id}});
        return Response::json(200, Json{{"sessions", std::move(list)}});
    });

    route("POST", std::string(control::WS_SEND), Access::Control, [this](Call& c) {
        std::optional<Json> body = c.req.json_object();
        if (!body) return invalid();
        auto account = int_field(*body, "account_id");
        const Json* t = find_key(*body, "t");
        const Json* d = find_key(*body, "d");
        // "d" may be left out, which sends an empty object, but if present it must be an object.
        // The account is not looked up in the store, so an unknown one gets no 404.
        if (!account || !t || !t->is_string() || (d && !d->is_object())) return invalid();
        const int sent = ws_->send_to(*account, t->get<std::string>(), d ? *d : Json::object());
        return Response::json(200, Json{{"sent", sent}});
    });

    route("POST", std::string(control::RESET), Access::Control, [this](Call&) {
        // The answer is built after reset() returns, so a test that receives it can go on at once.
        reset();
        return ok();
    });
}

}  // namespace tavu::devserver
