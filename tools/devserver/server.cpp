/*
 * Serves the game's HTTP and WebSocket traffic on one loopback port. Dispatch separates control
 * paths from game paths; a game request passes the login limit, the injected faults and the token
 * check before the route table, filled by the constructor, picks a handler. Handlers share the
 * store, and the game's time comes from now(), which may be frozen or shifted. The constructor
 * only wires the parts together: start loads the game data, the store and the manifest and must
 * succeed before requests can be served, while reset returns a running server to its starting
 * state.
 */
#include "devserver/server.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <QDateTime>
#include <QTcpSocket>

#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "devserver/control_api.hpp"
#include "devserver/social.hpp"

namespace tavu::devserver {

namespace {

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> out;
    // Starts after the leading slash. A trailing slash yields an empty last segment: "/a/" becomes
    // "a" and "", so it does not match a route for "/a". The path "/" gives one empty segment, and
    // an empty path gives none.
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        out.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

bool is_control_path(const std::string& path) {
    // The slash in the prefix matters: "/controls" is an ordinary path.
    return path == "/control" || path.starts_with("/control/");
}

// Every /v1 path needs a player's token except the login itself.
bool needs_bearer(const std::string& path) {
    return path.starts_with("/v1/") && path != "/v1/auth/device";
}

// "http://localhost:8060", "http://127.0.0.1", "https://[::1]:443": a page on this machine.
bool local_origin(const std::string& origin) {
    std::string rest;
    if (origin.starts_with("http://")) {
        rest = origin.substr(7);
    } else if (origin.starts_with("https://")) {
        rest = origin.substr(8);
    } else {
        return false;
    }
    for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
        if (!rest.starts_with(host)) continue;
        std::string port = rest.substr(std::string_view(host).size());
        if (port.empty()) return true;
        // After the host only a colon and one to five digits may follow, so a longer name that
        // merely begins with localhost is refused.
        return port.size() > 1 && port.size() <= 6 && port[0] == ':' &&
               port.find_first_not_of("0123456789", 1) == std::string::npos;
    }
    return false;
}

// The Host a request names: a loopback name, so that a page whose own name was made to point
// at this machine cannot reach the control API.
bool loopback_host(const std::string& host) {
    // The last colon starts a port only if no bracket closes after it: "[::1]:443" is cut to
    // "[::1]", while a bare "[::1]" stays whole.
    const size_t colon = host.rfind(':');
    const std::string name =
        colon != std::string::npos && host.find(']', colon) == std::string::npos
            ? host.substr(0, colon)
            : host;
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

Json default_manifest() {
    return Json{{"version", TAVU_VERSION},
                {"android", Json{{"file", "tavu.apk"}}},
                {"ios", Json{{"version", TAVU_VERSION}}}};
}

// A seed of 32 bits that only depends on the account.
int64_t island_seed(int64_t account_id) {
    // Eight hex digits are 32 bits, so the value fits int64_t without a sign: "0000ffff" would
    // give 65535. Changing the prefix would give new accounts different islands.
    const std::string digest = sha256_hex("tavu-island:" + std::to_string(account_id));
    return static_cast<int64_t>(std::stoull(digest.substr(0, 8), nullptr, 16));
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)) {
    since_start_.start();
    options_.limits.total = sockets_within_file_limit(options_.limits.total);
    // The hub passes in the hash of a token, not the token. 0 stands for no account, as it does in
    // bearer_account.
    ws_ = std::make_unique<WsHub>(
        [this](const std::string& token_hash) -> int64_t {
            return store_.token_account(token_hash, now() - TOKEN_SECONDS).value_or(0);
        },
        options_.ws_idle_ms);
    lobby_ = std::make_unique<Lobby>(*this, options_.lobby);
    http_ = std::make_unique<HttpServer>(
        [this](const Request& req) { return dispatch(req); },
        [this](const Request& req) { return upgrade(req); },
        [this](QTcpSocket* socket) { ws_->take(socket); },
        [this](const Request& req, const Response& resp) { observe(req, resp); }, options_.limits);
    http_->set_identify([this](const Request& req) { return identify(req); });
    add_game_routes();
    social::add_routes(*this);
    // Without this option the control routes do not exist, and dispatch answers 404 for their
    // paths before it looks at the table.
    if (options_.control) {
        add_control_routes();
        social::add_control_routes(*this);
    }
}

Server::~Server() {
    // The HTTP side hands sockets to the WebSocket side, so it goes first.
    http_.reset();
    lobby_.reset();
    ws_.reset();
}

// Every failure writes its reason through why, which must therefore not be null. Listening comes
// last, so that no request meets a server without its data, store or manifest.
bool Server::start(std::string* why) {
    defs_ = Defs::load_file(options_.data);
    if (!defs_) {
        *why = "cannot load the game data";
        return false;
    }
    if (!store_.open(options_.db, why)) return false;
    start_manifest_ = default_manifest();
    if (!options_.manifest.empty()) {
        std::ifstream in(options_.manifest, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A file that cannot be opened takes the same way out as one that does not parse or holds
        // something other than an object.
        std::optional<Json> m = in ? parse_json(text.str()) : std::nullopt;
        if (!m || !m->is_object()) {
            *why = "the manifest file is not a JSON object";
            return false;
        }
        // The file replaces the default manifest as a whole; nothing is merged. The copy in
        // start_manifest_ is what reset goes back to.
        start_manifest_ = *m;
    }
    manifest_ = start_manifest_;
    if (options_.seed_friend && !social::seed_neighbour(*this)) {
        *why = "cannot seed the neighbour";
        return false;
    }
    if (!http_->listen(QHostAddress(QHostAddress::LocalHost), options_.port)) {
        *why = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
        return false;
    }
    return true;
}

int64_t Server::now() const {
    // A frozen time wins over the offset, which counts again once the clock is released.
    if (frozen_at_) return *frozen_at_;
    return QDateTime::currentSecsSinceEpoch() + clock_offset_;
}

// Patterns are split exactly as request paths are. Routes are tried in the order they were added,
// so a fixed path must be added before a placeholder pattern that would match it too.
void Server::route(const std::string& method, const std::string& pattern, Access access, Route fn) {
    routes_.push_back({method, split_path(pattern), access, std::move(fn)});
}

// Returns the stored island or, for an account without one, makes, ticks and saves a new one at
// version 1. Stored text that cannot be read gives no island and is left as it is, not replaced by
// a new one.
std::optional<IslandRecord> Server::load_island(int64_t account_id) {
    if (std::optional<StoredIsland> stored = store_.island(account_id)) {
        std::optional<IslandState> s = IslandState::from_json_text(stored->state, defs_.get());
        if (!s) {
            std::fprintf(stderr, "devserver: the stored island of account %lld is unreadable\n",
                         static_cast<long long>(account_id));
            return std::nullopt;
        }
        return IslandRecord{std::move(*s), stored->version};
    }
    const int64_t t = now();
    IslandRecord rec{IslandGen::generate(island_seed(account_id), *defs_, t), 1};
    Sim::tick(rec.state, *defs_, t);
    // If the save fails the caller gets nothing, so it never works on an island the store does not
    // hold.
    if (!save_island(account_id, rec.state, rec.version)) return std::nullopt;
    return rec;
}

bool Server::save_island(int64_t account_id, const IslandState& s, int64_t version) {
    return store_.put_island(account_id, s.to_json_text(), version);
}

// Taking notices removes them from the queue. When the answer will be withheld from the client
// they stay queued, so that a later answer can still deliver them.
std::optional<Json> Server::take_notices(const Call& call) {
    if (call.answer_withheld) return std::nullopt;
    auto queued = store_.notices(call.account_id);
    if (queued.empty()) return std::nullopt;
    Json notices = Json::array();
    std::vector<int64_t> ids;
    for (const auto& [id, body] : queued) {
        // The id is noted even if the body does not parse, so an unreadable notice is dropped from
        // the queue instead of being met again on each call.
        ids.push_back(id);
        if (std::optional<Json> n = parse_json(body)) notices.push_back(std::move(*n));
    }
    store_.remove_notices(ids);
    return notices;
}

Json Server::island_answer(const Call& call, const IslandState& s, int64_t version) {
    // island_read_answer writes these same keys in this order by hand, so a change here needs the
    // same change there.
    Json out{{"state", s.to_dict()}, {"version", version}, {"now", now()}};
    if (std::optional<Json> notices = take_notices(call)) out["notices"] = std::move(*notices);
    return out;
}

// Spares repeated reads the parsing and dumping of an unchanged island. Each cached form is kept
// with the stored text it was made from and used only while that text is still equal, so a save
// needs no call to invalidate it.
std::optional<std::string> Server::island_read_answer(const Call& call) {
    const std::string* form = nullptr;
    int64_t version = 0;
    std::optional<StoredIsland> stored = store_.island(call.account_id);
    if (stored) {
        auto it = read_forms_.find(call.account_id);
        if (it == read_forms_.end() || it->second.stored != stored->state) {
            std::optional<IslandState> s = IslandState::from_json_text(stored->state, defs_.get());
            if (!s) {
                std::fprintf(stderr, "devserver: the stored island of account %lld is unreadable\n",
                             static_cast<long long>(call.account_id));
                return std::nullopt;
            }
            // A full cache is emptied at once; the only cost is that the dropped islands are
            // parsed again on their next read.
            if (read_forms_.size() >= MAX_READ_FORMS) read_forms_.clear();
            it = read_forms_.insert_or_assign(call.account_id, ReadForm{std::move(stored->state),
                                                                        s->to_json_text()})
                     .first;
        }
        // Points into the cache entry, so nothing below may change read_forms_ before the text is
        // copied out.
        form = &it->second.form;
        version = stored->version;
    }
    // Declared outside the block because form points at it until the answer is built.
    std::string fresh;
    if (!form) {
        std::optional<IslandRecord> rec = load_island(call.account_id);
        if (!rec) return std::nullopt;
        fresh = rec->state.to_json_text();
        form = &fresh;
        version = rec->version;
    }
    // Byte for byte what dumping island_answer's tree gives.
    std::string out;
    out.reserve(form->size() + 64);
    out += "{\"state\":";
    out += *form;
    out += ",\"version\":";
    out += std::to_string(version);
    out += ",\"now\":";
    out += std::to_string(now());
    if (std::optional<Json> notices = take_notices(call)) {
        out += ",\"notices\":";
        out += dump_json(*notices);
    }
    out += '}';
    return out;
}

// Looks the token up once per request and keeps the result in req.bearer. Unset means not asked
// yet; 0 means asked and refused.
int64_t Server::bearer_account(const Request& req) {
    if (req.bearer) return *req.bearer;
    const std::string auth = req.header("authorization");
    constexpr std::string_view BEARER = "Bearer ";
    // Set before the checks, so that a missing or malformed header is remembered as refused too.
    req.bearer = 0;
    if (!auth.starts_with(BEARER) || auth.size() == BEARER.size()) return 0;
    req.bearer =
        store_.token_account(sha256_hex(auth.substr(BEARER.size())), now() - TOKEN_SECONDS)
            .value_or(0);
    return *req.bearer;
}

// Finds the account behind a login request, but only for a device the store already knows. A first
// login, a body that is no JSON object or a device_id that is no string gives nothing.
std::optional<int64_t> Server::login_account(const Request& req) {
    if (req.path != "/v1/auth/device" || req.method != "POST") return std::nullopt;
    const std::optional<Json> body = req.json_object();
    const Json* device = body ? find_key(*body, "device_id") : nullptr;
    if (!device || !device->is_string()) return std::nullopt;
    const std::optional<Account> account =
        store_.account_by_device(sha256_hex("tavu-device:" + device->get<std::string>()));
    return account ? std::optional<int64_t>(account->id) : std::nullopt;
}

int64_t Server::identify(const Request& req) {
    // A request that carries the header is judged by it alone: a bad token gives 0 and does not
    // fall back to the login body.
    if (!req.header("authorization").empty()) return bearer_account(req);
    return login_account(req).value_or(0);
}

// The first fault that fits wins; an empty method fits every method. Matching does not use the
// fault up: dispatch_game does the counting, so upgrade can ask without spending a hit. A negative
// count never runs out.
Server::Fault* Server::match_fault(const Request& req) {
    for (Fault& f : faults_) {
        if (f.left == 0) continue;
        if (!f.method.empty() && f.method != req.method) continue;
        if (f.prefix ? !req.path.starts_with(f.path) : req.path != f.path) continue;
        return &f;
    }
    return nullptr;
}

bool Server::upgrade(const Request& req) {
    // Anything but a clean upgrade on /ws (including an injected fault) is answered as HTTP.
    if (req.path != "/ws" || req.method != "GET" || match_fault(req)) return false;
    // An accepted upgrade gets its log entry here, with status 101.
    Response switched;
    switched.status = 101;
    observe(req, switched);
    return true;
}

// A web page can send a cross-origin request that needs no preflight (a form's text/plain
// POST): the control API takes no request from another origin and no body but JSON.
std::optional<Response> Server::refuse_control(const Request& req) const {
    if (!req.peer.isLoopback() || !loopback_host(req.header("host"))) {
        return Response::error(403, "forbidden");
    }
    const std::string origin = req.header("origin");
    // The origin must equal this server's own address, port included. Requests without an Origin
    // header pass on to the next check.
    if (!origin.empty() && origin != "http://" + req.header("host")) {
        return Response::error(403, "forbidden");
    }
    if (req.method != "GET" || !req.body.empty()) {
        std::string type = req.header("content-type");
        // Parameters are cut off and case is ignored, so "Application/JSON; charset=utf-8" is
        // accepted. A GET without a body needs no type at all.
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ')
            type.pop_back();
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (type != "application/json") return Response::error(415, "invalid");
    }
    return std::nullopt;
}

bool Server::login_allowed(const Request& req) {
    // On the real clock, not the game's: a test that freezes or moves the clock must neither
    // lift nor jam the limit.
    const int64_t ms = since_start_.elapsed();
    const std::optional<int64_t> known = login_account(req);
    // A known device has a bucket of its own and is not held up by other logins from the same
    // address; unknown devices share the bucket of their address.
    const QString key =
        known ? QStringLiteral("account:") + QString::number(*known) : peer_key(req.peer);
    const double burst = known ? ACCOUNT_LOGIN_BURST : LOGIN_BURST;
    const double per_minute = known ? ACCOUNT_LOGINS_PER_MINUTE : LOGINS_PER_MINUTE;
    auto [it, fresh] = logins_.try_emplace(key, Bucket{burst, ms});
    Bucket& b = it->second;
    // Refills by the time passed, up to the burst: at 30 a minute, 2000 ms add 2000 * 30 / 60000 =
    // 1 token. Fractions are kept, and a refused try costs nothing, so steady retrying does not
    // delay the next login.
    b.tokens =
        std::min(burst, b.tokens + static_cast<double>(ms - b.at_ms) * per_minute / 60000.0);
    b.at_ms = ms;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

Response Server::dispatch(const Request& req) {
    if (is_control_path(req.path)) {
        if (!options_.control) return Response::error(404, "not_found");
        if (std::optional<Response> refused = refuse_control(req)) return *refused;
        return dispatch_routes(req, false);
    }
    // A web build on a local page calls across origins; only such pages are let in, and
    // never to the control API.
    const std::string origin = req.header("origin");
    const bool cors = local_origin(origin);
    // A preflight is answered here for any game path, so it neither spends a fault nor needs a
    // token.
    Response r = req.method == "OPTIONS" ? Response::json(204, nullptr) : dispatch_game(req);
    if (req.method == "OPTIONS") r.body.clear();
    // Other origins still get their answer, but without these headers a browser does not let the
    // page read it.
    if (cors) {
        r.headers.emplace_back("Access-Control-Allow-Origin", origin);
        r.headers.emplace_back("Vary", "Origin");
        if (req.method == "OPTIONS") {
            r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH");
            r.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
            r.headers.emplace_back("Access-Control-Max-Age", "600");
        }
    }
    return r;
}

Response Server::dispatch_game(const Request& req) {
    // Every login adds a token; a loop of them must not grow the tables without end.
    if (req.path == "/v1/auth/device" && req.method == "POST" && !login_allowed(req)) {
        Response r = Response::error(429, "too_many_requests");
        r.headers.emplace_back("Retry-After", "60");
        return r;
    }
    bool withheld = false;
    if (Fault* f = match_fault(req)) {
        if (f->left > 0) --f->left;
        Response r;
        if (f->mode == control::MODE_DROP) {
            r = Response::drop();
        } else if (f->mode == control::MODE_TRUNCATE) {
            r = Response::truncate();
        } else if (f->mode == control::MODE_HANG) {
            r = Response::hang();
        } else if (f->mode == control::MODE_STATUS) {
            r.status = f->status;
            r.body = f->body;
            r.content_type = f->content_type;
            r.headers = f->headers;
        } else {
            // Any other mode lets the handler run and then hides its answer: the change is made on
            // the server while the client sees a request that hangs.
            withheld = true;
        }
        if (!withheld) {
            r.fault = f->mode;
            r.account_id = bearer_account(req);
            return r;
        }
    }
    Response r = dispatch_routes(req, withheld);
    if (withheld) {
        // The account is saved first because the hanging response replaces the whole record, and
        // the log still needs to name it.
        const int64_t account = r.account_id;
        r = Response::hang();
        r.fault = control::MODE_APPLIED_HANG;
        r.account_id = account;
    }
    return r;
}

Response Server::dispatch_routes(const Request& req, bool withheld) {
    int64_t account = 0;
    if (needs_bearer(req.path)) {
        account = bearer_account(req);
        // Checked before the routes, so an unknown path under /v1 answers 401 without a valid
        // token and 404 with one.
        if (account == 0) return Response::error(401, "unauthorized");
    }
    const std::vector<std::string> segments = split_path(req.path);
    bool path_known = false;
    for (const RouteEntry& route : routes_) {
        if (route.segments.size() != segments.size()) continue;
        std::map<std::string, std::string> params;
        bool match = true;
        for (size_t i = 0; i < segments.size() && match; ++i) {
            const std::string& want = route.segments[i];
            // A segment such as "{id}" takes any non-empty text and stores it under "id"; other
            // segments must be equal.
            if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
                if (segments[i].empty()) match = false;
                params[want.substr(1, want.size() - 2)] = segments[i];
            } else {
                match = want == segments[i];
            }
        }
        if (!match) continue;
        // Noted before the method is compared, so a path that exists only for other methods ends
        // in 405, not 404. The search goes on, as the same path may be listed again with another
        // method.
        path_known = true;
        if (route.method != req.method) continue;
        Call call{req, account, std::move(params), withheld};
        Response r;
        try {
            r = route.fn(call);
        } catch (const std::exception&) {
            // A handler bug must not take the server down; the details could quote input.
            r = Response::error(500, "server");
        }
        // A handler may set the account on its response itself; otherwise the one on the call is
        // used for the log.
        if (r.account_id == 0) r.account_id = call.account_id;
        return r;
    }
    return path_known ? Response::error(405, "method_not_allowed")
                      : Response::error(404, "not_found");
}

void Server::observe(const Request& req, const Response& resp) {
    // Only tests read the log, and they run with the control API.
    if (!options_.control || is_control_path(req.path)) return;
    LogEntry e;
    e.seq = next_seq_++;
    e.at = now();
    e.method = req.method;
    e.path = req.path;
    e.query = req.query;
    // 0 marks a request that got no regular answer, such as a dropped or hanging one.
    e.status = resp.kind == Response::Kind::Answer ? resp.status : 0;
    e.fault = resp.fault;
    e.bearer = req.header("authorization").starts_with("Bearer ");
    e.account_id = resp.account_id;
    e.body = req.body.substr(0, MAX_LOG_BODY);
    log_bytes_ += e.body.size();
    log_.push_back(std::move(e));
    // The oldest entries go first, under a limit on their number and one on their bodies.
    // log_bytes_ must stay the sum of the bodies kept, so the size is taken off before the entry
    // is removed.
    while (log_.size() > MAX_LOG || log_bytes_ > MAX_LOG_BYTES) {
        log_bytes_ -= log_.front().body.size();
        log_.pop_front();
    }
}

// Clears what requests and tests have changed, while the routes, the game data and the listening
// port stay. next_seq_ keeps counting, so log numbers are not used twice. Login buckets go too,
// and the next test starts with a full burst.
void Server::reset() {
    store_.wipe();
    clock_offset_ = 0;
    frozen_at_.reset();
    faults_.clear();
    log_.clear();
    log_bytes_ = 0;
    logins_.clear();
    read_forms_.clear();
    manifest_ = start_manifest_;
    protocol_ = PROTOCOL_VERSION;
    ws_->close_all();
    lobby_->reset();
    http_->abort_hung();
    // Comes after the wipe, which would delete the neighbour, and after the clock is back on real
    // time.
    if (options_.seed_friend) social::seed_neighbour(*this);
}

}  // namespace tavu::devserver
