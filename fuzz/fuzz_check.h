// What the fuzz targets share: a check that ends the run as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

// Not a sanitizer fault but a broken promise (a write outside its area, a
// setting out of range): reported and aborted, which libFuzzer and the replay
// both count as a failure.
#define FUZZ_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);       \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
