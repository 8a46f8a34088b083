// Any bytes from a caller through the telnet layer, in chunks whose sizes the
// input's first byte picks: no crash, no read past what came in, bounded news.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pc/board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = 1 + data[0] % 64;
  std::size_t received = 0, passed = 0;
  pc::board::Telnet::Callbacks cb;
  cb.data = [&](const char*, std::size_t n) { passed += n; };
  cb.transmit = [](const char*, std::size_t) {};
  cb.window_size = [](int c, int r) {
    if (c < 0 || c > 1000 || r < 0 || r > 1000) std::abort();
  };
  int terminal_types = 0;  // one name is chosen, once
  cb.terminal_type = [&terminal_types](std::string_view name) {
    if (name.size() > 40 || ++terminal_types > 1) std::abort();
    (void)pc::board::classify_terminal_type(name);
  };
  pc::board::Telnet t(cb, (data[0] & 0x80) != 0);
  t.start();
  for (std::size_t at = 1; at < size; at += chunk) {
    std::size_t n = size - at < chunk ? size - at : chunk;
    t.receive(reinterpret_cast<const char*>(data + at), n);
    received += n;
    if (passed > received) std::abort();
  }
  t.send(reinterpret_cast<const char*>(data), size);
  return 0;
}
