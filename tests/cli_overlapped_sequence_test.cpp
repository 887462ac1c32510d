/*
 * Renders short sequences with several frames in flight and requires the same result as one frame
 * at a time: exit status, messages, files and folder listing. A shot of numbered inputs and mattes
 * is written once or afresh, renderShot turns it into a SequenceRun, and expectSameRun holds that
 * against a reference made with one thread and one frame in flight. Failing frames, skipped frames
 * and deep input are covered the same way, and the last test checks the times that the frame
 * summaries report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "image_library_files.h"
#include "io/ExrWriter.h"
#include "io_test_files.h"
#include "render/DemoScene.h"

namespace {

constexpr int kFrames = 5;

// The three zeros are fixed, so only frames 1 to 9 match the four digits of the #### pattern:
// frame 3 of "in" is in.0003.exr.
std::string numbered(const std::string& stem, int frame) { return stem + ".000" + std::to_string(frame) + ".exr"; }

std::string contentOf(const std::string& path) {
  // Opened as binary for comparison byte for byte; a file that cannot be opened gives an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The messages without what varies from run to run: the times, and the
// output folder's name.
std::string comparable(const std::string& text, const iotest::TempFolder& outputs) {
  // "wrote <folder>out.0001.exr in 0.42 s" becomes "wrote OUT/out.0001.exr". The shot's folder is
  // left as it is, so only runs over the same shot folder can be compared.
  const std::string folder = outputs.file("");
  std::string same = std::regex_replace(text, std::regex(" in [0-9.]+ s"), "");
  for (auto at = same.find(folder); at != std::string::npos; at = same.find(folder, at)) same.replace(at, folder.size(), "OUT/");
  return same;
}

// Frames of their own size each, with a matte each.
void writeShot(const iotest::TempFolder& folder) {
  // Frame 1 is 48 by 28, frame 3 is 64 by 30 and frame 5 is 80 by 32, so a frame rendered with the
  // size or data of a neighbour in flight would not match the reference.
  for (int f = 1; f <= kFrames; ++f) {
    std::string problem;
    ASSERT_TRUE(sorvel::writeExr(numbered(folder.file("in"), f), sorvel::makeDemoScene(40 + 8 * f, 27 + f), "zip",
                                 problem))
        << problem;
    // The matte repeats 0, 0.5 and 1 along the diagonals, shifted by the frame number, so
    // neighbouring frames do not share a pattern. Its size has to follow that of the frame's
    // input.
    iotest::writeFlatExr(numbered(folder.file("m"), f), {"mask"}, {0, 0, 40 + 8 * f, 27 + f},
                         {0, 0, 40 + 8 * f, 27 + f}, [f](int, int x, int y) { return (x + y + f) % 3 * 0.5f; });
  }
}

struct SequenceRun {
  iotest::CommandResult result;
  std::vector<std::string> outputs;  // each frame's file content; empty when not there
  std::vector<std::string> entries;  // of the output folder
};

// The shot rendered into `outputs` (a fresh folder), `prepare` run on it first.
SequenceRun renderShot(const iotest::TempFolder& shot, const iotest::TempFolder& outputs, int threads,
                       const std::string& inFlight, const std::string& extra = "") {
  SequenceRun run;
  // An empty `inFlight` leaves the option out, which tests the number the command picks by itself.
  run.result = iotest::runSorvel("render --input " + shot.file("in.####.exr") + " --mattes " + shot.file("m.####.exr") +
                                 " --frames 1-" + std::to_string(kFrames) + " --set multiplier=6 --set "
                                 "defocusMatteChannel=mask --set max_kernelsize=16 --threads " +
                                 std::to_string(threads) + (inFlight.empty() ? "" : " --frames-in-flight " + inFlight) +
                                 " " + extra + " -o " + outputs.file("out.####.exr"));
  for (int f = 1; f <= kFrames; ++f) {
    const std::string file = numbered(outputs.file("out"), f);
    // Pushed for missing frames too, so that index f - 1 stays frame f and expectSameRun can index
    // all kFrames entries.
    run.outputs.push_back(std::filesystem::is_regular_file(file) ? contentOf(file) : "");
  }
  run.entries = outputs.entries();
  // The two streams are normalised only after the run, as each run has an output folder of its
  // own.
  run.result.out = comparable(run.result.out, outputs);
  run.result.err = comparable(run.result.err, outputs);
  return run;
}

void expectSameRun(const SequenceRun& run, const SequenceRun& reference) {
  EXPECT_EQ(run.result.status, reference.result.status) << run.result.err;
  EXPECT_EQ(run.result.out, reference.result.out);
  EXPECT_EQ(run.result.err, reference.result.err);
  EXPECT_EQ(run.entries, reference.entries);
  // The contents are compared inside EXPECT_TRUE, so a mismatch reports the frame number and not
  // the bytes of two files.
  for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(run.outputs[f] == reference.outputs[f]) << "frame " << f + 1;
}

const std::vector<int> kThreads{1, 4};
// With the two thread counts this makes six runs against each reference.
const std::vector<std::string> kInFlight{"2", "3", ""};

}  // namespace

TEST(CliOverlappedSequence, WritesTheFilesAndMessagesOfOneFrameAtATime) {
  iotest::TempFolder shot, referenceOutputs;
  writeShot(shot);
  const SequenceRun reference = renderShot(shot, referenceOutputs, 1, "1");
  ASSERT_EQ(reference.result.status, 0) << reference.result.err;
  // Without this, runs that wrote nothing would agree with an empty reference and pass.
  for (const std::string& frame : reference.outputs) ASSERT_FALSE(frame.empty());

  // A frame of the sequence is that frame rendered alone, byte for byte.
  iotest::TempFolder alone;
  // Frame 3 alone, with no thread count given, must equal index 2 of the reference, so neither the
  // sequence nor the threads may influence a frame's bytes.
  const auto single = iotest::runSorvel("render --input " + numbered(shot.file("in"), 3) + " --mattes " +
                                        numbered(shot.file("m"), 3) + " --set multiplier=6 --set "
                                        "defocusMatteChannel=mask --set max_kernelsize=16 -o " + alone.file("f.exr"));
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_TRUE(contentOf(alone.file("f.exr")) == reference.outputs[2]);

  for (int threads : kThreads)
    for (const std::string& inFlight : kInFlight) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", frames in flight " + inFlight);
      iotest::TempFolder outputs;
      expectSameRun(renderShot(shot, outputs, threads, inFlight), reference);
    }
}

TEST(CliOverlappedSequence, AFailingFrameStopsItWhereOneFrameAtATimeStops) {
  using Spoil = std::function<void(const iotest::TempFolder& shot, const iotest::TempFolder& outputs)>;
  struct Case {
    std::string name;
    Spoil spoil;  // frame 3
    int status;
    std::string message;
  };
  const std::vector<Case> cases{
      {"damaged input",
       [](const auto& shot, const auto&) {
         const std::string in = numbered(shot.file("in"), 3);
         // The cut goes to a second file that is then renamed over the input, so the input is not
         // overwritten while it is being copied. The last 200 bytes are lost.
         iotest::writeTruncatedCopy(in, in + ".cut", iotest::fileSize(in) - 200);
         std::filesystem::rename(in + ".cut", in);
       },
       3, "frame 3: "},
      {"matte without the channel",
       [](const auto& shot, const auto&) {
         // 64 by 30 is the size of frame 3 (40 + 8 * 3 by 27 + 3), so the missing "mask" channel
         // is the only thing wrong with this matte.
         iotest::writeFlatExr(numbered(shot.file("m"), 3), {"other"}, {0, 0, 64, 30}, {0, 0, 64, 30},
                              [](int, int, int) { return 1.0f; });
       },
       2, "frame 3: '" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iotest::TempFolder shot;
    // All runs of a case share the shot folder, which keeps the input paths in their messages
    // equal. The output folder ends with the call; only the contents read into the SequenceRun
    // live on.
    auto spoiled = [&](int threads, const std::string& inFlight) {
      // Spoiled afresh for each run: a second truncation would change the message.
      writeShot(shot);
      iotest::TempFolder outputs;
      // What an earlier render left in place of frames 3 and 4 stays.
      for (int f : {3, 4}) iotest::writeText(numbered(outputs.file("out"), f), "an earlier frame");
      c.spoil(shot, outputs);
      return renderShot(shot, outputs, threads, inFlight);
    };
    const SequenceRun reference = spoiled(1, "1");
    EXPECT_EQ(reference.result.status, c.status) << reference.result.err;
    EXPECT_NE(reference.result.err.find(c.message), std::string::npos) << reference.result.err;
    EXPECT_FALSE(reference.outputs[1].empty()) << "the frames before are written";
    // Frames 4 and 5 may already be in progress when frame 3 fails, yet nothing of them may reach
    // the disk: the old files of frames 3 and 4 keep their text and frame 5 has no file.
    EXPECT_EQ(reference.outputs[2], "an earlier frame");
    EXPECT_EQ(reference.outputs[3], "an earlier frame");
    EXPECT_TRUE(reference.outputs[4].empty()) << "nor any after";
    for (int threads : kThreads)
      for (const std::string& inFlight : kInFlight) {
        SCOPED_TRACE("threads " + std::to_string(threads) + ", frames in flight " + inFlight);
        expectSameRun(spoiled(threads, inFlight), reference);
      }
  }
}

TEST(CliOverlappedSequence, SkipsMissingFramesAsOneFrameAtATime) {
  iotest::TempFolder shot, referenceOutputs;
  writeShot(shot);
  // Frame 2 loses its matte and frame 4 its input. Either loss has to skip the whole frame, while
  // the run still ends with status 0 and frame 3 between them is written.
  std::filesystem::remove(numbered(shot.file("m"), 2));
  std::filesystem::remove(numbered(shot.file("in"), 4));
  const SequenceRun reference = renderShot(shot, referenceOutputs, 1, "1", "--skip-missing");
  ASSERT_EQ(reference.result.status, 0) << reference.result.err;
  EXPECT_TRUE(reference.outputs[1].empty() && reference.outputs[3].empty());
  EXPECT_FALSE(reference.outputs[2].empty());
  for (int threads : kThreads)
    for (const std::string& inFlight : kInFlight) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", frames in flight " + inFlight);
      iotest::TempFolder outputs;
      expectSameRun(renderShot(shot, outputs, threads, inFlight, "--skip-missing"), reference);
    }
}

TEST(CliOverlappedSequence, DeepFramesAloneOverlapWhenAsked) {
  iotest::TempFolder shot;
  // Each pixel holds one opaque sample whose depth cycles through 100, 130, 160 and 190 over the
  // columns, starting one step later each frame: column 0 is 130 in frame 1 and 160 in frame 2.
  for (int f = 1; f <= 4; ++f)
    iotest::writeDeepExr(numbered(shot.file("d"), f), {"R", "G", "B", "A", "Z"}, 20 + 4 * f, 10 + f,
                         [f](int x, int) {
                           const float z = 100.0f + 30.0f * ((x + f) % 4);
                           return std::vector<std::vector<float>>{{0.5f, 0.25f, 1.0f, 1.0f, z}};
                         },
                         false);
  auto render = [&](const iotest::TempFolder& outputs, const std::string& inFlight) {
    const auto run = iotest::runSorvel("render --deep " + shot.file("d.####.exr") + " --frames 1-4 --set multiplier=5 "
                                       "--set focalPlane=150 --frames-in-flight " + inFlight + " -o " +
                                       outputs.file("out.####.exr"));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> frames;
    for (int f = 1; f <= 4; ++f) frames.push_back(contentOf(numbered(outputs.file("out"), f)));
    return frames;
  };
  iotest::TempFolder one, overlapped;
  const std::vector<std::string> reference = render(one, "1");
  // Both renders would also be equal if neither had written a file, so the reference must have
  // content.
  for (const std::string& frame : reference) EXPECT_FALSE(frame.empty());
  EXPECT_TRUE(render(overlapped, "3") == reference);
}

// A frame's summary gives its own time, its stages', not the time it waited
// behind the frames before it in flight.
TEST(CliOverlappedSequence, EachSummaryTimesItsOwnFrame) {
  iotest::TempFolder shot, outputs;
  for (int f = 1; f <= 3; ++f) {
    std::string problem;
    ASSERT_TRUE(sorvel::writeExr(numbered(shot.file("in"), f), sorvel::makeDemoScene(480, 270), "zip", problem));
  }
  const auto run = iotest::runSorvel("render --input " + shot.file("in.####.exr") +
                                     " --frames 1-3 --frames-in-flight 3 --threads 1 --set multiplier=40 --stats -o " +
                                     outputs.file("out.####.exr"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Group 1 is the frame, group 2 the seconds of its summary, and groups 3 to 6 the read, open,
  // rows and write times on the line below, which belong to the same frame.
  const std::regex frame("frame ([0-9]): wrote [^ ]+ in ([0-9.]+) s[^\n]*\nread ([0-9.]+) s, open ([0-9.]+) s, "
                         "rows ([0-9.]+) s, write ([0-9.]+) s");
  int frames = 0;
  for (std::sregex_iterator m(run.out.begin(), run.out.end(), frame), end; m != end; ++m, ++frames) {
    const double summary = std::stod((*m)[2]);
    const double stages = std::stod((*m)[3]) + std::stod((*m)[4]) + std::stod((*m)[5]) + std::stod((*m)[6]);
    // For stages that add up to 1 s the summary may lie between 0.99 and 1.15 s. Were the third of
    // three such frames to count its wait behind the other two, it would report about 3 s and
    // fail.
    EXPECT_LE(summary, stages * 1.1 + 0.05) << "frame " << (*m)[1] << ":\n" << run.out;
    EXPECT_GE(summary, stages - 0.01) << "frame " << (*m)[1] << ":\n" << run.out;
  }
  // Guards the loop above, which checks nothing when the pattern finds no summary.
  EXPECT_EQ(frames, 3) << run.out;
}
