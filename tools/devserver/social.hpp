#pragma once
// Friends, help deals, market stalls, guestbooks and visits, with the notices they leave for
// the other player, and the seeded neighbour that gives a development player someone to visit.
//
// Rules, kept plain:
// - A friend request by code is pending until the other side accepts it, or answers at once
//   "accepted" when the other side had already asked. Removing or blocking ends every link
//   and deal between the two; a blocked player's requests look like an unknown code.
// - Visits, stalls of others, guestbook signatures, helps and works need a friendship.
// - A help deal is offered by the helper, to work the friend's (the host's) nodes. A pending
//   offer is answered by the party that did not make it; an answer with another share is a
//   counter-offer and passes the turn back. One deal per pair.
// - A work yields the node's drops; the helper keeps share % of each item (rounded down), the
//   host the rest. The helper pays the energy.
// - Listed goods leave the seller's inventory and come back on cancel (refused while the
//   storage has no room for them); the buyer pays the price to the seller. A host's share of a
//   work goes to storage, and to the dock where storage is full.
// - One guestbook entry per signer and day in each book: signing again replaces it.
// - HELPS_PER_DAY helps per visitor and host a day (UTC days on the server clock), each paying
//   HELP_COINS and HELP_XP.

#include <cstdint>
#include <optional>

namespace tavu::devserver {

class Server;

namespace social {

inline constexpr int64_t HELPS_PER_DAY = 3;
inline constexpr int64_t HELP_COINS = 5;
inline constexpr int64_t HELP_XP = 3;
inline constexpr int64_t STALL_MAX_LISTINGS = 6;
inline constexpr int64_t PRICE_FACTOR = 3;
inline constexpr int64_t MAX_LISTING_COUNT = 99;
inline constexpr int64_t GUESTBOOK_KEEP = 50;  // newest entries kept per book

void add_routes(Server& server);
void add_control_routes(Server& server);

// The neighbour's account, made on first use with a generated island holding a finished
// market stall with one listing and a damaged farm plot with a growing crop, and one
// guestbook entry. While the server runs his island always has a crop to water and something
// to repair when a visitor comes.
std::optional<int64_t> seed_neighbour(Server& server);
// Makes the two players friends, settling a pending request between them; false when either
// has blocked the other or an account is unknown.
bool befriend(Server& server, int64_t a, int64_t b);
bool are_friends(Server& server, int64_t a, int64_t b);
// Trust between two friends after an expedition's share question; it never falls below 0.
void change_trust(Server& server, int64_t a, int64_t b, int64_t delta);
// With --seed-friend, at the first login of each account: the neighbour befriends the player,
// offers an active help deal (the player works the neighbour's nodes at 50 %) and signs the
// player's guestbook. A player who removes him later keeps him removed.
void welcome(Server& server, int64_t account);

}  // namespace social
}  // namespace tavu::devserver
