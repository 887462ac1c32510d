#include "render/FramePipeline.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "render/FramesInFlight.h"

namespace sorvel {

namespace {

struct Staged {
  std::unique_ptr<PipelineFrame> frame;
  bool ok = true;
  std::exception_ptr thrown;
};

// Runs a stage; what it throws fails the frame and is kept for the caller.
template <class Stage>
void runStage(Staged& staged, Stage stage) {
  try {
    staged.ok = stage();
  } catch (...) {
    staged.ok = false;
    staged.thrown = std::current_exception();
  }
}

class Pipeline {
 public:
  Pipeline(std::size_t count, unsigned inFlight, const MakeFrame& make, const FinishFrame& finish)
      : count_(count), inFlight_(inFlight), make_(make), finish_(finish) {}

  void run() {
    std::thread loader([this] { loadAll(); });
    std::thread writer;
    std::exception_ptr thrown;
    try {
      writer = std::thread([this] { writeAll(); });
      thrown = renderAndFinish();
    } catch (...) {
      thrown = std::current_exception();
    }
    stop();
    loader.join();
    if (writer.joinable()) writer.join();
    if (thrown) std::rethrow_exception(thrown);
  }

 private:
  // Frames in order until one fails or the run stops; a slot each.
  void loadAll() {
    for (std::size_t i = 0; i < count_; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          changed_.wait(lock, [this] { return stopping_ || freeSlots_ > 0 || !finished_.empty(); });
          if (finished_.empty()) break;
          freeFinished(lock);
        }
        if (stopping_) return;
        --freeSlots_;
      }
      Staged staged;
      runStage(staged, [&] {
        staged.frame = make_(i);
        return staged.frame->load();
      });
      const bool ok = staged.ok;
      const unsigned more = i == 0 && ok ? slotsFor(*staged.frame) - 1 : 0;
      hand(loaded_, std::move(staged), more);
      if (!ok) return;
    }
  }

  unsigned slotsFor(const PipelineFrame& first) const {
    return inFlight_ ? inFlight_ : framesInFlight(first.footprint(), first.memoryLimit());
  }

  // Frames in the order they rendered; none once one fails.
  void writeAll() {
    for (std::size_t i = 0; i < count_; ++i) {
      Staged staged;
      if (!takeToWrite(staged)) return;
      if (staged.ok) runStage(staged, [&] { return staged.frame->write(); });
      const bool ok = staged.ok;
      hand(written_, std::move(staged));
      if (!ok) return;
    }
  }

  // Renders each loaded frame and finishes each written one, until every
  // frame is finished or one failed; what a stage threw, if anything.
  std::exception_ptr renderAndFinish() {
    bool rendering = true;
    for (std::size_t finished = 0; finished < count_;) {
      bool written = false;
      Staged staged = next(rendering, written);
      if (!written) {
        if (staged.ok) runStage(staged, [&] { return staged.frame->render(); });
        rendering = staged.ok;
        hand(rendered_, std::move(staged));
        continue;
      }
      if (staged.thrown) return staged.thrown;
      finish_(*staged.frame, staged.ok);
      if (!staged.ok) return nullptr;
      ++finished;
      free(std::move(staged.frame));
    }
    return nullptr;
  }

  // Freeing a frame (its images, its node's tables) took the rendering
  // thread a tenth of a frame's rows: the loading and the writing threads
  // free it, whichever waits first, and only then is its slot free.
  void free(std::unique_ptr<PipelineFrame> frame) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back(std::move(frame));
    }
    changed_.notify_all();
  }

  // A written frame to finish when there is one, else a loaded one to render
  // (while `rendering`).
  Staged next(bool rendering, bool& written) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !written_.empty() || (rendering && !loaded_.empty()); });
    written = !written_.empty();
    std::deque<Staged>& from = written ? written_ : loaded_;
    Staged staged = std::move(from.front());
    from.pop_front();
    return staged;
  }

  void hand(std::deque<Staged>& to, Staged staged, unsigned freedSlots = 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      to.push_back(std::move(staged));
      freeSlots_ += freedSlots;
    }
    changed_.notify_all();
  }

  // Frees the first finished frame, outside the lock, and frees its slot.
  void freeFinished(std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<PipelineFrame> frame = std::move(finished_.front());
    finished_.pop_front();
    lock.unlock();
    frame.reset();
    lock.lock();
    ++freeSlots_;
    changed_.notify_all();
  }

  // The next rendered frame, freeing the finished ones while waiting for it;
  // false once the run stops.
  bool takeToWrite(Staged& staged) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !rendered_.empty() || !finished_.empty(); });
      if (finished_.empty()) break;
      freeFinished(lock);
    }
    if (rendered_.empty()) return false;
    staged = std::move(rendered_.front());
    rendered_.pop_front();
    return true;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

  const std::size_t count_;
  const unsigned inFlight_;
  const MakeFrame& make_;
  const FinishFrame& finish_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Staged> loaded_, rendered_, written_;
  std::deque<std::unique_ptr<PipelineFrame>> finished_;  // to free
  unsigned freeSlots_ = 1;  // the first frame decides how many more
  bool stopping_ = false;
};

}  // namespace

void runFramePipeline(std::size_t count, unsigned inFlight, const MakeFrame& make, const FinishFrame& finish) {
  if (count > 0) Pipeline(count, inFlight, make, finish).run();
}

}  // namespace sorvel
