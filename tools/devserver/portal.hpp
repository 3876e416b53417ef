#pragma once
// The portal identity check: a device id derived from a portal's player id ("po-", "ya-")
// proves nothing by itself, because anyone who knows the player id can derive it. Started
// with --portal-secret, the server lets such an id log in only with the portal's signature of
// that player: "portal_sig", the lower-case hexadecimal HMAC-SHA-256 of "portal_player" under
// the secret, and only when the device id is the one derived from that player id.

#include <string>

#include "core/json.hpp"

namespace tavu::devserver {

// Whether the device id has the form of a portal-derived one.
bool portal_device(const std::string& device_id);

// Whether the login body proves the portal-derived device id.
bool portal_proof_ok(const std::string& secret, const std::string& device_id, const Json& body);

// The signature a portal gives for a player, as portal_proof_ok checks it (for tests).
std::string portal_signature(const std::string& secret, const std::string& player);

}  // namespace tavu::devserver
