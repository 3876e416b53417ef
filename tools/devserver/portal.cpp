/*
 * Recomputes a portal login's device id and signature from the player id in its body and accepts
 * the login only when both match.
 */
#include "devserver/portal.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace tavu::devserver {

namespace {

QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Compares without stopping at the first difference, so timing tells nothing of the secret.
bool same(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Null for a missing key and for a value that is not a string, so the caller needs one check for
// both.
const std::string* text(const Json& body, const char* key) {
    const Json* v = find_key(body, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

bool portal_device(const std::string& device_id) {
    return device_id.starts_with("po-") || device_id.starts_with("ya-");
}

std::string portal_signature(const std::string& secret, const std::string& player) {
    return QMessageAuthenticationCode::hash(bytes(player), bytes(secret),
                                            QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool portal_proof_ok(const std::string& secret, const std::string& device_id, const Json& body) {
    const std::string* player = text(body, "portal_player");
    const std::string* sig = text(body, "portal_sig");
    if (secret.empty() || !player || !sig || player->empty()) return false;
    const std::string digest =
        QCryptographicHash::hash(bytes(*player), QCryptographicHash::Sha256).toHex().toStdString();
    // The prefix is kept and the first 40 of the digest's 64 hex digits follow, 43 characters in
    // all. A correct signature for one player therefore cannot carry another player's device id.
    // Both hashes come out of toHex in lower case, so a signature in upper case fails.
    const std::string derived = device_id.substr(0, 3) + digest.substr(0, 40);
    return same(device_id, derived) && same(*sig, portal_signature(secret, *player));
}

}  // namespace tavu::devserver
