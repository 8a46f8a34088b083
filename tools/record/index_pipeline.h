// Frames scaled and indexed (FrameIndexer) on threads of their own while the
// program runs on, and handed on in the order they came, on one thread.
//
// The frames' colours are looked up on the caller's thread, in order
// (FrameColours). An indexer's picture depends on the frames before it only
// until a frame is numbered afresh (a new palette, a new size, a colour
// outside the DAC), which it is from that frame's indices alone. So the
// frames from one such frame to the next (a run) go to one worker in order,
// and runs go to the workers in turn: a run of one frame each (a palette
// fade) is indexed several at a time, a run of changed rows (a scroller) in
// sequence, as one indexer would. What is handed on does not depend on the
// number of workers or on timing.
//
// At most a fixed number of frames is held (copied in, indexed, not yet
// handed on); add() waits for room.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/program.h"
#include "picture.h"

namespace record {

class IndexPipeline {
 public:
  // Gets each picture with the time given to add() and the rows that
  // changed; called on the pipeline's own thread, in the order of add().
  using Sink = std::function<void(pc::Clock time, const IndexedPicture& picture,
                                  const std::vector<std::uint8_t>& changed_rows)>;

  // `workers`: indexers (0: from the host's cores). The indexers scale to
  // `size` and keep the indices (not colours only).
  IndexPipeline(Size size, int workers, Sink sink);
  ~IndexPipeline();  // drops what has not been handed on
  IndexPipeline(const IndexPipeline&) = delete;
  IndexPipeline& operator=(const IndexPipeline&) = delete;

  // As FrameIndexer::update: `changed_rows` (nullptr: all) says which rows
  // differ from the frame of the call before. The frame is not kept.
  void add(pc::Clock time, const pc::Frame& frame, const Palette& palette,
           const std::vector<std::uint8_t>* changed_rows);
  // Returns once every picture has been handed on.
  void finish();

  // Workers when 0 is given.
  static int default_workers();

 private:
  struct Job {
    pc::Clock time = 0;
    FrameRows in;                    // the frame's changed rows as indices
    std::vector<std::uint8_t> rows;  // the picture's changed rows
    IndexedPicture picture;          // the palette and the indices of the changed rows
    bool ready = false;
  };
  struct Worker {
    FrameIndexer indexer;
    std::deque<Job*> jobs;  // in the order of add()
    std::condition_variable wake;
    std::thread thread;
    explicit Worker(Size size) : indexer(size) {}
  };
  void work(Worker& w);
  void hand_on();

  Sink sink_;
  std::mutex mutex_;
  std::condition_variable room_, done_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<Job>> jobs_;  // every job, held or free
  std::vector<Job*> free_;
  std::deque<Job*> order_;  // held jobs in the order of add()
  IndexedPicture shown_;    // the picture handed on last (the sink's thread)
  FrameColours colours_;  // the caller's thread
  std::size_t next_worker_ = 0;
  bool started_ = false;  // a frame has been added
  bool stop_ = false;
  std::thread hand_on_;
};

}  // namespace record
