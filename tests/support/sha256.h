// Test support: the SHA-256 digest, for comparing large outputs with the
// sums kept in golden cases. Exact for any length of input.
#pragma once

#include <string>
#include <string_view>

namespace velmora::testing {

// Lowercase hexadecimal SHA-256 of `data`.
std::string sha256_hex(std::string_view data);

}  // namespace velmora::testing
