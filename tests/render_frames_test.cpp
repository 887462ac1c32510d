/*
 * Checks the text side of rendering many frames: putting frame numbers into paths, reading frame
 * lists, writing lists back as text and cutting them into chunks. Most tests are tables of input
 * and expected result. parseFrameList reports trouble through its problem argument and an empty
 * result, so the tests check both. The sequence test applies the path rules to a whole
 * RenderSettings, and the chunk test closes the loop by parsing what formatFrameList and
 * frameChunks wrote.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/FrameList.h"
#include "render/FramePattern.h"
#include "render/FrameSequence.h"

namespace {

struct PatternCase {
  const char* path;
  int frame;
  const char* expected;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(RenderFramePattern, EveryPatternTakesTheFrameNumber) {
  // The width is a minimum: zeros fill up to it, and longer numbers go in whole. A path with
  // several patterns gets the number in each.
  const PatternCase cases[] = {
      {"shot.####.exr", 7, "shot.0007.exr"},
      {"shot.#.exr", 1234, "shot.1234.exr"},  // a short pattern never cuts digits
      {"shot.@@@.exr", 42, "shot.042.exr"},
      {"shot.@.exr", 3, "shot.3.exr"},
      {"shot.%04d.exr", 12, "shot.0012.exr"},
      {"shot.%d.exr", 12, "shot.12.exr"},
      {"shot.%06d.exr", 123456789, "shot.123456789.exr"},
      {"shot.####.exr", -5, "shot.-005.exr"},  // as printf pads negative numbers
      {"v####/shot.####.exr", 3, "v0003/shot.0003.exr"},
      {"shot.exr", 9, "shot.exr"},
      {"100%.exr", 9, "100%.exr"},             // a lone % is no pattern
      {"shot.%4d.exr", 9, "shot.%4d.exr"},     // nor is a space-padded width
      {"shot.%0d.exr", 9, "shot.%0d.exr"},
      {"", 9, ""},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(sorvel::pathForFrame(c.path, c.frame), c.expected) << c.path;
    // The expected answer is read off the table: each path here that holds a pattern is changed by
    // its frame number, and the others come back as they were.
    EXPECT_EQ(sorvel::hasFramePattern(c.path), std::string(c.path) != c.expected) << c.path;
  }
}

TEST(RenderFrameList, RangesStepsAndListsInTheOrderGiven) {
  // A minus sign directly after a number makes a range and one at the start of a number is its
  // sign, so -3--1 runs from -3 to -1. A step never passes the end: 1-12x5 stops at 11, and 10-1x4
  // counts down to 2.
  const std::vector<std::pair<std::string, std::vector<int>>> cases{
      {"5", {5}},
      {"1-4", {1, 2, 3, 4}},
      {"1-10x3", {1, 4, 7, 10}},
      {"1-11x5", {1, 6, 11}},
      {"1-12x5", {1, 6, 11}},
      {"10,1,5-6", {10, 1, 5, 6}},
      {"-3--1", {-3, -2, -1}},
      {"-1-1", {-1, 0, 1}},
      {"1001-1003", {1001, 1002, 1003}},
      {"1 5 10-12", {1, 5, 10, 11, 12}},
      {"  1,  5 , 7  ", {1, 5, 7}},
      {"1-10:3", {1, 4, 7, 10}},
      {"10-1", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"10-1x4", {10, 6, 2}},
      {"5-3:1 8", {5, 4, 3, 8}},
      {"-1--3", {-1, -2, -3}},
      {"1--1", {1, 0, -1}},
  };
  for (const auto& [text, frames] : cases) {
    std::string problem;
    EXPECT_EQ(sorvel::parseFrameList(text, problem), frames) << text;
    EXPECT_EQ(problem, "") << text;
  }
}

TEST(RenderFrameList, MistakesAreNamed) {
  // Repeats are caught across items, as in 10-1 3. A step needs a range, so 5x2 is refused, and a
  // negative step is an error rather than a way to count down.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "no frames given"},
      {"a", "'a' is not a frame"},
      {"1-", "'1-' is not a frame"},
      {"1,,3", "'' is not a frame"},
      {"1,3,", "an empty item after the last comma"},
      {"1-5x", "'1-5x' is not a frame"},
      {"5x2", "'5x2' is not a frame"},
      {"1.5", "'1.5' is not a frame"},
      {"  ", "no frames given"},
      {"1, ,3", "'' is not a frame"},
      {"1-5:", "'1-5:' is not a frame"},
      {"1-5:2x2", "'1-5:2x2' is not a frame"},
      {"1-10:0", "the step must be 1 or more"},
      {"10-1 3", "frame 3 is listed twice"},
      {"1-10x0", "the step must be 1 or more"},
      {"1-10x-2", "the step must be 1 or more"},
      {"1-5,3", "frame 3 is listed twice"},
      {"0-999999999", "more than 1000000 frames"},
      {"1-1000001", "more than 1000000 frames"},
      {"1-999999,2000000,2000001", "more than 1000000 frames"},
      {"99999999999", "is not a frame"},
  };
  for (const auto& [text, message] : cases) {
    std::string problem;
    EXPECT_TRUE(sorvel::parseFrameList(text, problem).empty()) << text;
    // The message quotes the whole list as it was given, besides the item at fault.
    EXPECT_TRUE(contains(problem, "'" + text + "': ")) << problem;
    EXPECT_TRUE(contains(problem, message)) << text << ": " << problem;
  }
}

TEST(RenderFrameList, AMillionFramesIsTheMost) {
  // The limit is on the sum over the items: 999999 frames and one more make exactly the million.
  for (const char* text : {"1-1000000", "1-999999,2000000"}) {
    std::string problem;
    EXPECT_EQ(sorvel::parseFrameList(text, problem).size(), 1000000u) << text << ": " << problem;
  }
}

TEST(RenderFrameSequence, EveryFileOfTheFrameIsResolved) {
  sorvel::RenderSettings settings;
  settings.inputs.image = "in.####.exr";
  settings.inputs.kernel = "kernel.exr";
  settings.inputs.deep = "deep.%03d.exr";
  settings.inputs.mattes = "mattes.@@.exr";
  settings.inputs.depth = "z.#.exr";
  settings.inputs.cameraFrom = "lens.####.exr";
  settings.output = "out/f.####.exr";
  EXPECT_TRUE(sorvel::hasFramePatterns(settings));
  const sorvel::RenderSettings frame = sorvel::settingsForFrame(settings, 7);
  EXPECT_EQ(frame.inputs.depth, "z.7.exr");
  EXPECT_EQ(frame.inputs.cameraFrom, "lens.0007.exr");
  EXPECT_EQ(frame.inputs.image, "in.0007.exr");
  EXPECT_EQ(frame.inputs.kernel, "kernel.exr");
  EXPECT_EQ(frame.inputs.deep, "deep.007.exr");
  EXPECT_EQ(frame.inputs.mattes, "mattes.07.exr");
  EXPECT_EQ(frame.output, "out/f.0007.exr");
  // None of these files exists, so each input is listed under its resolved name; the output is not
  // an input and is left out.
  EXPECT_EQ(sorvel::missingInputs(frame),
            (std::vector<std::string>{"in.0007.exr", "kernel.exr", "deep.007.exr", "mattes.07.exr", "z.7.exr",
                                      "lens.0007.exr"}));

  sorvel::RenderSettings plain;
  plain.inputs.image = "in.exr";
  plain.output = "out.exr";
  EXPECT_FALSE(sorvel::hasFramePatterns(plain));
}

TEST(RenderFrameList, ChunksReadBackToTheFramesTheyHold) {
  // A step other than 1 is written only from three frames on, so 1 and 6 stay 1,6 while 1, 6, 11,
  // 16 become 1-16x5. Two neighbours going up do become a range, as 4-5.
  const std::vector<std::pair<std::vector<int>, std::string>> cases{
      {{1, 2, 3, 4}, "1-4"},
      {{1, 6, 11, 16}, "1-16x5"},
      {{1, 6}, "1,6"},
      {{4, 5}, "4-5"},
      {{1, 2, 3, 7, 9, 11, 20}, "1-3,7-11x2,20"},
      {{10, 1, 5, 6}, "10,1,5-6"},
      {{-3, -2, -1, 5}, "-3--1,5"},
      {{10, 9, 8, 7}, "10-7"},
      {{10, 8, 6, 1, 2}, "10-6x2,1-2"},
      {{3, 1}, "3,1"},
      {{7}, "7"},
      {{}, ""},
  };
  for (const auto& [frames, text] : cases) {
    EXPECT_EQ(sorvel::formatFrameList(frames), text);
    std::string problem;
    // An empty list is written as empty text, which parseFrameList refuses, so it has no way back.
    if (!frames.empty()) {
      EXPECT_EQ(sorvel::parseFrameList(text, problem), frames) << text << ": " << problem;
    }
  }
  std::string problem;
  const std::vector<int> shot = sorvel::parseFrameList("1001-1100x5", problem);
  // 1001-1100x5 holds 20 frames, the last being 1096, so chunks of 7 come out as 7, 7 and 6.
  const std::vector<std::string> chunks = sorvel::frameChunks(shot, 7);
  EXPECT_EQ(chunks, (std::vector<std::string>{"1001-1031x5", "1036-1066x5", "1071-1096x5"}));
  std::vector<int> again;
  for (const std::string& chunk : chunks)
    for (int f : sorvel::parseFrameList(chunk, problem)) again.push_back(f);
  EXPECT_EQ(again, shot) << "every frame in one chunk, in order";
}
