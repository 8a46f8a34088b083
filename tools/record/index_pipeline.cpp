// Frames indexed on worker threads, handed on in order (see index_pipeline.h).
#include "index_pipeline.h"

#include <algorithm>
#include <cstring>

namespace record {
namespace {

// The indices of the rows marked in `rows` and the palette, from `from`.
void copy_rows(IndexedPicture& to, const IndexedPicture& from, const std::vector<std::uint8_t>& rows) {
  const std::size_t w = std::size_t(from.width);
  to.width = from.width;
  to.height = from.height;
  to.pixels.resize(from.pixels.size());
  to.palette = from.palette;
  for (std::size_t y = 0; y < rows.size(); ++y)
    if (rows[y] != 0) std::memcpy(to.pixels.data() + y * w, from.pixels.data() + y * w, w);
}

}  // namespace

int IndexPipeline::default_workers() {
  return std::clamp(int(std::thread::hardware_concurrency()) / 4, 1, 3);
}

IndexPipeline::IndexPipeline(Size size, int workers, Sink sink) : sink_(std::move(sink)) {
  const int n = workers > 0 ? workers : default_workers();
  // Each worker one frame being indexed and one waiting, and as many being
  // handed on or indexed ahead: enough to keep every thread busy.
  const std::size_t held = 2 * std::size_t(n) + 2;
  for (std::size_t i = 0; i < held; ++i) {
    jobs_.push_back(std::make_unique<Job>());
    free_.push_back(jobs_.back().get());
  }
  for (int i = 0; i < n; ++i) workers_.push_back(std::make_unique<Worker>(size));
  for (auto& w : workers_) w->thread = std::thread([this, &w = *w] { work(w); });
  hand_on_ = std::thread([this] { hand_on(); });
}

IndexPipeline::~IndexPipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  for (auto& w : workers_) w->wake.notify_all();
  done_.notify_all();
  for (auto& w : workers_) w->thread.join();
  hand_on_.join();
}

void IndexPipeline::add(pc::Clock time, const pc::Frame& frame, const Palette& palette,
                        const std::vector<std::uint8_t>* changed_rows) {
  Job* job = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return !free_.empty(); });
    job = free_.back();
    free_.pop_back();
  }
  // The job is this thread's until it is queued. The frame is indexed here,
  // in order; a frame numbered afresh starts a run, on the next worker.
  job->time = time;
  colours_.index(frame, palette, changed_rows, job->in);
  if (job->in.all && started_) next_worker_ = (next_worker_ + 1) % workers_.size();
  started_ = true;
  Worker& w = *workers_[next_worker_];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(job);
    w.jobs.push_back(job);
  }
  w.wake.notify_one();
}

void IndexPipeline::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return order_.empty(); });
}

void IndexPipeline::work(Worker& w) {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      w.wake.wait(lock, [&] { return stop_ || !w.jobs.empty(); });
      if (stop_) return;
      job = w.jobs.front();
      w.jobs.pop_front();
    }
    w.indexer.update(job->in);
    // The rows that changed are all that differ from the picture before.
    const IndexedPicture& p = w.indexer.picture();
    const std::vector<std::uint8_t>& rows = w.indexer.changed_rows();
    copy_rows(job->picture, p, rows);
    job->rows.assign(rows.begin(), rows.end());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->ready = true;
    }
    done_.notify_one();
  }
}

void IndexPipeline::hand_on() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return stop_ || (!order_.empty() && order_.front()->ready); });
      if (stop_) return;
      job = order_.front();
    }
    copy_rows(shown_, job->picture, job->rows);
    sink_(job->time, shown_, job->rows);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      order_.pop_front();
      job->ready = false;
      free_.push_back(job);
    }
    room_.notify_one();
  }
}

}  // namespace record
