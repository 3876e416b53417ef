#pragma once
// The development server's test-control API: paths, fault modes and the fields they take.
// Shared by the server and by the tests that drive it.
//
// Only served when tavu-devserver runs with --control, only to loopback peers naming a
// loopback Host, never with cross-origin headers, and never to a request whose Origin is
// another than the server's own (403) or whose body is not application/json (415; every call
// but a GET sends one, {} when it has nothing to say). The game never calls it. Every body and
// answer is a JSON object; a refused call answers 400
// {"err": "invalid"} (404 {"err": "no_account"} for an unknown account id).
//
//   POST /control/clock      {"now": unix s} | {"offset": s} | {"advance": s}, optional
//                            "frozen": bool (the clock stops at its new value; false lets it
//                            run again). Answers {"now", "offset", "frozen"}. GET reads it.
//   POST /control/fail       {"path", "method"?, "mode", "count"?, "status"?, "body"?,
//                            "content_type"?, "headers"?}: the next `count` requests (1 by
//                            default, -1 for every one until cleared) whose path equals "path"
//                            (a trailing "*" matches a prefix) and whose method matches fail:
//                              "status"       answer `status` (503 by default) with `body`
//                                             (a JSON value, or text sent verbatim) and the
//                                             extra `headers` ({"Location": ...});
//                              "drop"         close the connection without an answer (an
//                                             HTTP client such as QNetworkAccessManager
//                                             resends once by itself when a connection
//                                             closes unanswered, until a call succeeds
//                                             again: "count": 2 after a success, or -1
//                                             until cleared, makes the call fail);
//                              "truncate"     send a 200 head and part of the body, then
//                                             close: exactly one failed call ("offline");
//                              "hang"         never answer, never read further;
//                              "applied_hang" handle the request (the actions batch is applied
//                                             and stored) and then never answer.
//                            Faults run before the bearer check, in the order they were added;
//                            /control paths never fail. Answers {"id"}.
//   GET  /control/faults     {"faults": [{"id", "path", "method", "mode", "left"}...]}
//   POST /control/faults/clear
//   POST /control/revoke     {"account_id"} (every token of the account) or {"token"};
//                            answers {"revoked": n}. Open WebSockets of those tokens close.
//   POST /control/notice     {"account_id", "notice": {"t": ...}}: delivered once, in the
//                            "notices" of that account's next island answer. A player's queue
//                            keeps the newest 50.
//   GET  /control/log        {"requests": [{"seq", "at", "method", "path", "query", "status",
//                            "fault", "bearer", "account_id", "body"}...]}, oldest first;
//                            a body is kept up to 64 KiB, the log up to 5000 requests and
//                            4 MiB of bodies;
//                            ?path= keeps one path, ?since= keeps seq above it. Status 0 means
//                            no answer was sent. Holds credentials: never print it.
//   GET  /control/telemetry  {"events": [{"account_id", "name", "props", "at"}...]}
//   POST /control/manifest   any JSON object: the new /indir/surumler.json
//   POST /control/health     {"protocol": n}: what GET /health answers from now on
//   GET  /control/island     ?account_id=: {"state", "version"}, the island generated first
//                            when the account has none yet
//   POST /control/island     {"account_id", "state"}: replaces the stored island (checked by
//                            the island rules), the version grows; answers {"version"}
//   POST /control/runs       {"size": "solo"|"party", "score", "islands"?, "players": [ids],
//                            "at"?}: records an expedition run for the leaderboard; {"id"}
//   GET  /control/ws         {"sessions": [{"account_id"}...]} of welcomed WebSockets
//   POST /control/ws/send    {"account_id", "t", "d"?}: one frame to each of its sockets;
//                            answers {"sent": n}
//   POST /control/social/neighbour  {"friend_of"?: account id}: the seeded neighbour (made on
//                            first use with its island, stall listing and guestbook entry),
//                            befriended with that account; answers {"id", "name",
//                            "friend_code"}
//   POST /control/social/friends    {"a", "b", "pending"?: bool}: makes them friends, or with
//                            "pending" leaves a request from a to b
//   POST /control/social/deal       {"host", "helper", "share", "state"?: "pending"|"active"
//                            ("active"), "proposed_by"? (the helper)}: replaces any deal of
//                            the pair; answers {"id"}
//   POST /control/social/listing    {"account_id", "item", "count", "price"}: a listing,
//                            goods not taken from the island; answers {"id"}
//   POST /control/social/guestbook  {"host", "name", "phrase", "at"?}: an entry in the host's
//                            book under any name; the phrase is one of the five greetings
//                            (400 {"err": "unknown_phrase"} for any other)
//   POST /control/reset      back to a fresh server: every table emptied, clock, faults, log,
//                            manifest and protocol as at start, WebSockets and unanswered
//                            (hanging) HTTP connections closed

#include <string_view>

namespace tavu::devserver::control {

inline constexpr std::string_view CLOCK = "/control/clock";
inline constexpr std::string_view FAIL = "/control/fail";
inline constexpr std::string_view FAULTS = "/control/faults";
inline constexpr std::string_view FAULTS_CLEAR = "/control/faults/clear";
inline constexpr std::string_view REVOKE = "/control/revoke";
inline constexpr std::string_view NOTICE = "/control/notice";
inline constexpr std::string_view LOG = "/control/log";
inline constexpr std::string_view TELEMETRY = "/control/telemetry";
inline constexpr std::string_view MANIFEST = "/control/manifest";
inline constexpr std::string_view HEALTH = "/control/health";
inline constexpr std::string_view ISLAND = "/control/island";
inline constexpr std::string_view RUNS = "/control/runs";
inline constexpr std::string_view WS = "/control/ws";
inline constexpr std::string_view WS_SEND = "/control/ws/send";
inline constexpr std::string_view RESET = "/control/reset";
inline constexpr std::string_view SOCIAL_NEIGHBOUR = "/control/social/neighbour";
inline constexpr std::string_view SOCIAL_FRIENDS = "/control/social/friends";
inline constexpr std::string_view SOCIAL_DEAL = "/control/social/deal";
inline constexpr std::string_view SOCIAL_LISTING = "/control/social/listing";
inline constexpr std::string_view SOCIAL_GUESTBOOK = "/control/social/guestbook";

inline constexpr std::string_view MODE_STATUS = "status";
inline constexpr std::string_view MODE_DROP = "drop";
inline constexpr std::string_view MODE_TRUNCATE = "truncate";
inline constexpr std::string_view MODE_HANG = "hang";
inline constexpr std::string_view MODE_APPLIED_HANG = "applied_hang";

// The line the server prints once it listens; the port follows the colon.
inline constexpr std::string_view LISTENING_PREFIX = "listening on 127.0.0.1:";

}  // namespace tavu::devserver::control
