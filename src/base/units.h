// Unit conversions the models and designs share, written once. Each is an
// exact double, so a formula reads the same with the name as with the number.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr double kUsPerSecond = 1000000.0;
inline constexpr double kUsPerMs = 1000.0;
inline constexpr double kBitsPerByte = 8.0;
inline constexpr double kBytesPerKib = 1024.0;
inline constexpr double kBytesPerMib = 1024.0 * 1024.0;
inline constexpr double kBitsPerMegabit = 1000000.0;
inline constexpr double kBytesPerUsPerGbps = 125.0;  // 1 gigabit/s carries 125 bytes per µs
inline constexpr int64_t kBlockBytes = 131072;       // one 128 KiB storage block

}  // namespace velmora
