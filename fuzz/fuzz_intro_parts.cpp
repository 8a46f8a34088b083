// The recorder's readers of the intro's replaced parts on any bytes. Input:
// one byte choosing the reader (0 script, 1 tune, 2 settings), then the
// file. Whatever is accepted keeps the promises the intro relies on: a
// script that fits its area and ends with "[END]", a tune whose events are
// all in the file and in range, settings inside their tables.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "intro/data.h"
#include "intro/music.h"
#include "intro/parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int reader = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::uint8_t> out;
  std::string error;
  if (reader == 0) {
    if (intro::parse_script("f", text, out, error)) {
      FUZZ_CHECK(out.size() >= 5 && out.size() < intro::kScriptBytes);
      FUZZ_CHECK(std::memcmp(out.data() + out.size() - 5, "[END]", 5) == 0);
    } else {
      FUZZ_CHECK(error.rfind("f", 0) == 0);
    }
  } else if (reader == 1) {
    if (intro::parse_tune("f", text, out, error)) {
      FUZZ_CHECK(out.size() >= intro::kTuneHeader && out.size() <= intro::kTuneBytes);
      const unsigned count = out[intro::kTuneEventCountOffset] | (out[intro::kTuneEventCountOffset + 1] << 8);
      FUZZ_CHECK(intro::kTuneHeader + std::size_t(count) * intro::kTuneEventBytes <= out.size());
      for (unsigned e = 0; e < count; ++e) FUZZ_CHECK(out[intro::kTuneHeader + 4 * e] <= 8);
    } else {
      FUZZ_CHECK(error.rfind("f: offset ", 0) == 0);
    }
  } else {
    intro::EffectSettingValues v{};
    if (intro::parse_settings(text, v, error))
      FUZZ_CHECK(v.opening < intro::kOpeningEffects && v.appear < intro::kTransitions &&
                 v.closing < intro::kTransitions);
    else
      FUZZ_CHECK(!error.empty());
  }
  return 0;
}
