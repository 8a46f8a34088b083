// Frame and tick arithmetic on the virtual clock, exact for years of virtual
// time: frame n starts at floor(n * kFrameNum / kFrameDen), tick n at n * kTickClocks.
#pragma once

#include <cstdint>
#include <limits>

#include "pc/host.h"

namespace pc {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

// kFrameNum / kFrameDen reduced by their common factor 200, so that frame
// arithmetic stays inside 64 bits for years of virtual time.
inline constexpr std::uint64_t kFrameN = 2142954872ull;
inline constexpr std::uint64_t kFrameD = 125875ull;
static_assert(kFrameN * 200 == kFrameNum && kFrameD * 200 == kFrameDen);

inline constexpr Clock kNever = std::numeric_limits<Clock>::max();

inline Clock start_of_frame(std::uint64_t n) { return Clock(u128(n) * kFrameN / kFrameD); }
// The last frame that has started at time t.
inline std::uint64_t frame_at(Clock t) { return std::uint64_t((u128(t) + 1) * kFrameD - 1) / kFrameN; }

}  // namespace pc
