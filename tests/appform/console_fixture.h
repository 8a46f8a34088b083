// A headless machine with the console started on it, and helpers to read the
// text screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "appform/console.h"
#include "appform/screen.h"
#include "pc/machine.h"

namespace appform_test {

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
};

inline Cell CellAt(pc::Machine& m, int x, int y) {
  const auto off = static_cast<std::uint16_t>(((y - 1) * 80 + (x - 1)) * 2);
  return {m.read8(0xB800, off), m.read8(0xB800, static_cast<std::uint16_t>(off + 1))};
}

inline void PutCell(pc::Machine& m, int x, int y, std::uint8_t ch, std::uint8_t attr) {
  const auto off = static_cast<std::uint16_t>(((y - 1) * 80 + (x - 1)) * 2);
  m.write8(0xB800, off, ch);
  m.write8(0xB800, static_cast<std::uint16_t>(off + 1), attr);
}

// `n` characters of row y from column x.
inline std::string TextAt(pc::Machine& m, int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(CellAt(m, x + i, y).ch));
  return s;
}

// Fills the whole screen with one cell, so that untouched cells can be told apart.
inline void FillScreen(pc::Machine& m, std::uint8_t ch, std::uint8_t attr) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) PutCell(m, x, y, ch, attr);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appform::StartConsole(m);
    appform::InitAnsiDefaults();
  }
  pc::Machine m;
};

}  // namespace appform_test
