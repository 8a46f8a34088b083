// PNGs of pictures, written for speed (zlib level 1, no row filters: the
// pictures are flat areas and repeated pixels) and replaced whole: palette
// PNGs, or RGB for a filtered picture (see picture.h); and a pool of threads
// that writes a stream of them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picture.h"

namespace record {

// Writes `picture` to `path` through a scratch file. False with `error` set.
bool write_palette_png(const std::string& path, const IndexedPicture& picture, std::string& error);

// Writes pictures on worker threads, in any order; the first error is kept.
class PngWriterPool {
 public:
  explicit PngWriterPool(int threads);
  ~PngWriterPool();
  PngWriterPool(const PngWriterPool&) = delete;
  PngWriterPool& operator=(const PngWriterPool&) = delete;

  // Queues a copy of the picture; waits while many are queued.
  void write(std::string path, const IndexedPicture& picture);
  // Waits for every queued picture. False with `error` set when one failed.
  bool finish(std::string& error);
  // Whether one failed: the pictures queued after it are not written.
  bool failed();

 private:
  struct Job {
    std::string path;
    IndexedPicture picture;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable ready_, space_, idle_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::size_t max_queued_;
  int busy_ = 0;
  bool stop_ = false;
  std::string error_;
};

}  // namespace record
