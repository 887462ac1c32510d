/*
 * Drives a ProgressBar in its line style against temporary files and reads back what it wrote. A
 * bar that outlasts its interval leaves a plain line, one destroyed early leaves nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "render/ProgressBar.h"

namespace {

using namespace std::chrono_literals;
using sorvel::ProgressBar;
using sorvel::ProgressStyle;

std::string contents(std::FILE* file) {
  std::fflush(file);
  // Switching a stream from writing to reading needs the flush or a reposition, and reading has to
  // start at the first byte.
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// Without a terminal a long frame leaves a line now and then, a short one none.
TEST(RenderProgress, ALongFramePrintsLinesForTheLog) {
  std::FILE* log = std::tmpfile();
  ASSERT_TRUE(log);
  sorvel::FramePlace place;
  place.label = "frame 7";
  {
    ProgressBar progress(10, ProgressStyle::lines, place, log, 30ms);
    for (int i = 0; i < 4; ++i) progress.advance();
    // The pause spans several 30 ms intervals, so a line falls due with 4 of 10 rows done, 40%.
    std::this_thread::sleep_for(100ms);
  }
  const std::string lines = contents(log);
  EXPECT_EQ(lines.rfind("frame 7: 4/10 rows (40%), ", 0), 0u) << lines;
  EXPECT_NE(lines.find("s left\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find('\r'), std::string::npos) << "no terminal codes in a log: " << lines;
  std::fclose(log);

  std::FILE* quick = std::tmpfile();
  { ProgressBar progress(10, ProgressStyle::lines, place, quick, 10s); }
  EXPECT_EQ(contents(quick), "");
  std::fclose(quick);
}

}  // namespace
