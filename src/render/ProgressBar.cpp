#include "render/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace sorvel {

ProgressBar::ProgressBar(int total, bool enabled, std::FILE* terminal) : total_(std::max(total, 1)), terminal_(terminal) {
  if (enabled) drawer_ = std::thread([this] { run(); });
}

ProgressBar::~ProgressBar() { finish(); }

bool ProgressBar::wanted(bool quiet) { return !quiet && ::isatty(STDERR_FILENO); }

void ProgressBar::finish() {
  if (!drawer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  drawer_.join();
  draw();
  std::fputc('\n', terminal_);
  std::fflush(terminal_);
}

void ProgressBar::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; })) draw();
}

void ProgressBar::draw() {
  constexpr int kWidth = 30;
  const int done = std::min(done_.load(std::memory_order_relaxed), total_);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const int filled = static_cast<int>(static_cast<long long>(kWidth) * done / total_);
  const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '-');
  if (done > 0 && done < total_) {
    const double left = elapsed * (total_ - done) / done;
    std::fprintf(terminal_, "\r[%s] %d/%d rows  %.1fs elapsed  %.1fs left   ", bar.c_str(), done, total_, elapsed,
                 left);
  } else {
    std::fprintf(terminal_, "\r[%s] %d/%d rows  %.1fs elapsed               ", bar.c_str(), done, total_, elapsed);
  }
  std::fflush(terminal_);
}

}  // namespace sorvel
