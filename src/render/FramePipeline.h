#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sorvel {

// A frame of a sequence, in three stages run in turn, each once the one
// before succeeded.
class PipelineFrame {
 public:
  virtual ~PipelineFrame() = default;
  virtual bool load() = 0;    // on the loading thread
  virtual bool render() = 0;  // on the thread that runs the pipeline
  virtual bool write() = 0;   // on the writing thread
  // Bytes the frame holds from loading until it is finished, known once
  // loaded; none when not known.
  virtual std::optional<std::uint64_t> footprint() const = 0;
  // Bytes the process may use.
  virtual std::uint64_t memoryLimit() const = 0;
};

using MakeFrame = std::function<std::unique_ptr<PipelineFrame>(std::size_t index)>;
using FinishFrame = std::function<void(PipelineFrame& frame, bool ok)>;

// Runs `count` frames so that the next one loads and the last one writes
// while one renders, with at most `inFlight` frames made and not yet
// finished (0: as framesInFlight decides from the first frame's footprint and limit;
// 1: one frame at a time). Frames render one after another and are written
// and finished in order, finishing on the calling thread. The first frame
// that fails is finished and ends the run: no later frame is written.
// Something a stage throws comes out of the run once the threads are done.
void runFramePipeline(std::size_t count, unsigned inFlight, const MakeFrame& make, const FinishFrame& finish);

// The same with frames of one type.
template <class F>
void runFramePipeline(std::size_t count, unsigned inFlight, const std::function<std::unique_ptr<F>(std::size_t)>& make,
                      const std::function<void(F&, bool)>& finish) {
  runFramePipeline(
      count, inFlight, [&](std::size_t i) -> std::unique_ptr<PipelineFrame> { return make(i); },
      [&](PipelineFrame& frame, bool ok) { finish(static_cast<F&>(frame), ok); });
}

}  // namespace sorvel
