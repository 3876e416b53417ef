#pragma once
// Standard Base64 ("+", "/", "=" padding, no line breaks) for the island's byte layers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavu {

std::string base64_encode(const std::vector<uint8_t>& bytes);

// Strict decoding: nullopt for characters outside the alphabet, bad padding or length.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace tavu
