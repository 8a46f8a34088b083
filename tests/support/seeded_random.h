// Seeded pseudo-random input for the robustness tests: the same draws on every
// machine (mt19937's output is fixed by the standard; its distributions are not,
// so none is used).
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct Random {
  std::mt19937 g;
  explicit Random(std::uint32_t seed) : g(seed) {}
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(g() % n); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(g()); }
  char pick(const std::string& from) { return from[below(static_cast<std::uint32_t>(from.size()))]; }
};

}  // namespace test_support
