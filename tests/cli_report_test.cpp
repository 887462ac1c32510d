/*
 * Checks the JSON report that --report writes beside a render. The runs use a shot whose second
 * frame is missing, so one command can produce written frames and a skipped one. The report must
 * agree with the process: the same exit status, the same error, and one entry for each frame
 * rendered. The last cases give report paths that must be refused before they cost a render or an
 * input image.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "io/ExrWriter.h"
#include "io_test_files.h"
#include "render/DemoScene.h"

namespace {

using nlohmann::json;

// json::parse throws on an absent or malformed file, so a report that was not written fails the
// test here.
json readJson(const std::string& path) {
  std::ifstream in(path);
  return json::parse(in);
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames 1 and 3 of a shot; frame 2 is missing.
std::string shotWithAGap(const iotest::TempFolder& folder, const std::string& frames = "1-3") {
  // Uses EXPECT_TRUE because the ASSERT macros cannot return from a function with a result. The
  // same two files are written whatever `frames` says; it changes only the command.
  for (int f : {1, 3}) {
    std::string problem;
    EXPECT_TRUE(sorvel::writeExr(folder.file("in.000" + std::to_string(f) + ".exr"), sorvel::makeDemoScene(64, 36),
                                 "zip", problem));
  }
  return "render --input " + folder.file("in.####.exr") + " --frames " + frames + " -o " + folder.file("out.####.exr") +
         " --set multiplier=12 ";
}

TEST(CliReport, RecordsEveryFrameWrittenAndSkipped) {
  iotest::TempFolder folder;
  const std::string report = folder.file("report.json");
  // kNumSides=2 is below the knob's range, which gives each frame exactly one warning to record.
  const auto run = iotest::runSorvel(shotWithAGap(folder) + "--skip-missing --threads 2 --set kNumSides=2 --report " +
                                     report);
  ASSERT_EQ(run.status, 0) << run.err;
  const json r = readJson(report);
  EXPECT_EQ(r["schema"], "sorvel-render-report/1");
  EXPECT_EQ(r["status"], 0);
  EXPECT_TRUE(r["error"].is_null());
  EXPECT_EQ(r["threads"]["count"], 2);
  // Must stop on a wrong size: `r` is const, and nlohmann's const indexing does not check for a
  // missing element.
  ASSERT_EQ(r["frames"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const json& f = r["frames"][i];
    SCOPED_TRACE(f.dump());
    EXPECT_EQ(f["frame"], i == 0 ? 1 : 3);
    EXPECT_EQ(f["status"], "written");
    EXPECT_EQ(f["inputs"]["input"], folder.file(i == 0 ? "in.0001.exr" : "in.0003.exr"));
    EXPECT_EQ(f["output"], folder.file(i == 0 ? "out.0001.exr" : "out.0003.exr"));
    // Equals the multiplier of 12 set by shotWithAGap.
    EXPECT_EQ(f["largest_blur"], 12);
    double stages = 0;
    for (const char* stage : {"read", "open", "rows", "write"}) stages += f["seconds"][stage].get<double>();
    // The stages are parts of the frame's time, so their sum cannot exceed it; the millisecond of
    // slack absorbs small differences in the recorded times.
    EXPECT_GE(f["seconds"]["frame"].get<double>(), stages - 1e-3);
    EXPECT_GT(f["memory"]["estimate_bytes"].get<std::uint64_t>(), 0u);
    EXPECT_GT(f["memory"]["peak_resident_bytes"].get<std::uint64_t>(), 0u);
    EXPECT_FALSE(f["memory"]["estimate_parts"].empty());
    ASSERT_EQ(f["warnings"].size(), 1u) << "every frame lists its warnings, not only the first";
    EXPECT_NE(f["warnings"][0].get<std::string>().find("kNumSides"), std::string::npos);
  }
  ASSERT_EQ(r["skipped"].size(), 1u);
  EXPECT_EQ(r["skipped"][0]["frame"], 2);
  EXPECT_NE(r["skipped"][0]["reason"].get<std::string>().find("in.0002.exr"), std::string::npos);
}

TEST(CliReport, AFailureIsRecordedAndAnUnwritableReportStopsBeforeRendering) {
  iotest::TempFolder folder;
  const std::string shot = shotWithAGap(folder), report = folder.file("report.json");
  // Writes the same inputs again and asks for frame 1 alone, which has its file, so the only
  // failure left is the one a case adds.
  const std::string first = shotWithAGap(folder, "1");
  struct Case {
    std::string arguments;
    int status;
    std::string error;
  };
  const std::vector<Case> cases{
      {shot + "--skip-missing=fail", 3, "1 frame of --frames 1-3 skipped"},
      {first + "--set kernelType=Input", 1, "No input kernel connected!"},
      {first + "--set noSuchKnob=1", 2, "unknown knob 'noSuchKnob'"},
  };
  for (const Case& c : cases) {
    const auto run = iotest::runSorvel(c.arguments + " --report " + report);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    // The report must exist after a failure too, even for an unknown knob.
    const json r = readJson(report);
    EXPECT_EQ(r["status"], c.status) << c.arguments;
    EXPECT_NE(r["error"].get<std::string>().find(c.error), std::string::npos) << c.arguments << ": " << r["error"];
    // Removed so that the next case cannot read this one's report.
    std::filesystem::remove(report);
  }
  // Renders again because the loop deleted its reports, and keeps only the list of frames.
  const json failed = [&] {
    iotest::runSorvel(first + "--set kernelType=Input --report " + report);
    return readJson(report)["frames"];
  }();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["status"], "failed");
  EXPECT_EQ(failed[0]["error"], "No input kernel connected!");

  // The --skip-missing=fail case above rendered frame 1, so its output has to go before its
  // absence can mean anything.
  std::filesystem::remove_all(folder.file("out.0001.exr"));
  iotest::writeText(folder.file("plain.txt"), "not a folder");
  // The path runs through a plain file, so no folder can be made there for the report.
  const auto nowhere = iotest::runSorvel(shot + "--skip-missing --report " + folder.file("plain.txt/report.json"));
  EXPECT_EQ(nowhere.status, 3);
  EXPECT_NE(nowhere.err.find("--report"), std::string::npos) << nowhere.err;
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.0001.exr"))) << "nothing renders for a report never written";
  const std::string input = folder.file("in.0001.exr"), before = bytesOf(input);
  EXPECT_EQ(iotest::runSorvel(shot + "--skip-missing --report " + input).status, 2);
  // Compares inside EXPECT_TRUE so that a failure does not print the image's bytes.
  EXPECT_TRUE(bytesOf(input) == before) << "a report never takes an image's place";
}

}  // namespace
