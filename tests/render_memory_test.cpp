/*
 * Covers how a frame's memory is estimated, how the limit is found and what happens when the one
 * exceeds the other. The first tests call the parts directly: reading sizes, wording the problem,
 * and taking the smallest of the machine, process, cgroup and requested limits. The command line
 * tests then run the program and check its exit status, its message and that no file was written.
 * The last tests look at the estimate itself, through a RenderJob on real files and through
 * hand-filled FrameMemoryInputs that change one thing at a time.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "TestOps.h"
#include "image_library_files.h"
#include "io/DeepExrWriter.h"
#include "io/ExrWriter.h"
#include "io_test_files.h"
#include "kernels/KernelBank.h"
#include "render/DeepDemoScene.h"
#include "render/DemoScene.h"
#include "render/MemoryLimit.h"
#include "render/RenderJob.h"

using sorvel::FrameMemory;
using sorvel::MemoryLimit;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A failed write is reported but the path is still returned, so the test goes on and fails again
// where the file is read.
std::string writeScene(const iotest::TempFolder& folder) {
  const std::string path = folder.file("scene.exr");
  std::string problem;
  EXPECT_TRUE(sorvel::writeExr(path, sorvel::makeDemoScene(96, 54), "zip", problem)) << problem;
  return path;
}

// Matches the start of the name, so asking for the spread table rows does not find the deep spread
// table rows. An absent part gives 0, just like an empty one, so comparisons between parts need a
// check above zero as well.
std::uint64_t partBytes(const FrameMemory& memory, const std::string& what) {
  for (const sorvel::MemoryPart& part : memory.parts)
    if (part.what.rfind(what, 0) == 0) return part.bytes;
  return 0;
}

// Ends in a space because the tests append further options directly.
const std::string kRender = "render --quiet --threads 2 --set focalPlane=280 --set multiplier=8 ";

}  // namespace

TEST(MemorySize, ReadsBytesAndTheUnitsOfPowersOf1024) {
  // Units may be in either case, with or without B or iB, and a fraction is allowed: 1.5G is 1.5 *
  // 1024 = 1536 MiB.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"2048", 2048},          {"64k", 64 * 1024},      {"512M", 512 * kMiB},     {"512MB", 512 * kMiB},
      {"8G", 8192 * kMiB},     {"1.5G", 1536 * kMiB},   {"1GiB", 1024 * kMiB},    {"2t", 2ull << 40},
      {"100b", 100}};
  for (const auto& [text, expected] : cases) {
    std::uint64_t bytes = 0;
    EXPECT_TRUE(sorvel::parseMemorySize(text, bytes)) << text;
    EXPECT_EQ(bytes, expected) << text;
  }
  for (const char* bad :
       {"", "0", "0.4", "-1", "-2G", "8X", "G", "8 G", "1.2.3", "abc", "nan", "inf", "1e30T", "8GG"}) {
    std::uint64_t bytes = 0;
    EXPECT_FALSE(sorvel::parseMemorySize(bad, bytes)) << "'" << bad << "'";
  }
}

TEST(MemoryProblem, NamesTheEstimateItsBiggestPartsAndTheLimit) {
  // The four parts add up to the total of 700 MiB. With 300 MiB in use, 724 of the 1024 are left
  // and the frame fits; with 400 in use only 624 are left and it does not.
  const FrameMemory frame{700 * kMiB, {{"kernel bank", 400 * kMiB}, {"output planes", 200 * kMiB},
                                       {"input planes of 'a.exr'", 90 * kMiB}, {"row caches", 10 * kMiB}}};
  const MemoryLimit limit{1024 * kMiB, "--memory-limit 1G"};
  EXPECT_EQ(sorvel::memoryProblem(frame, limit, 300 * kMiB), "") << "it fits beside what is in use";
  const std::string problem = sorvel::memoryProblem(frame, limit, 400 * kMiB);
  for (const char* part : {"700.0 MiB", "kernel bank 400.0 MiB", "output planes 200.0 MiB",
                           "input planes of 'a.exr' 90.0 MiB", "624.0 MiB left of 1.0 GiB", "--memory-limit 1G",
                           "400.0 MiB in use"})
    EXPECT_TRUE(contains(problem, part)) << part << " in: " << problem;
  EXPECT_FALSE(contains(problem, "row caches")) << "the three biggest parts only: " << problem;
}

TEST(ProcessMemoryLimit, TakesTheSmallestOfTheMachinesTheProcesssAndTheAskedLimits) {
  // The machine's own figure differs from host to host, so only its being there can be checked;
  // the later checks are relative to it.
  const MemoryLimit machine = sorvel::processMemoryLimit(std::nullopt);
  EXPECT_GT(machine.bytes, 0u);
  EXPECT_FALSE(machine.source.empty());
  const MemoryLimit asked = sorvel::processMemoryLimit(MemoryLimit{3 * kMiB, "--memory-limit 3M"});
  EXPECT_EQ(asked.bytes, 3 * kMiB);
  EXPECT_EQ(asked.source, "--memory-limit 3M");
  EXPECT_EQ(sorvel::processMemoryLimit(MemoryLimit{machine.bytes + 1, "--memory-limit"}).source, machine.source)
      << "a larger ask does not lift the machine's limit";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings do not bear a data limit";
#else
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
  // Half the machine's figure makes this the smallest limit in play, and the hard limit caps it
  // because a soft limit may not exceed it.
  const rlim_t data = std::min<rlim_t>(saved.rlim_max, machine.bytes / 2);
  rlimit lowered = saved;
  // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
  // again.
  lowered.rlim_cur = data;
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &lowered), 0);
  const MemoryLimit limited = sorvel::processMemoryLimit(std::nullopt);
  // Put back before the checks, since the lowered limit binds the test process's own allocations
  // too.
  setrlimit(RLIMIT_DATA, &saved);
  EXPECT_EQ(limited.bytes, data);
  EXPECT_TRUE(contains(limited.source, "RLIMIT_DATA")) << limited.source;
#endif
}

// A cgroup staged in a folder: the smallest memory.max of the process's
// group and those above it, "max" setting none.
TEST(ProcessMemoryLimit, TakesTheCgroupsMemoryMaxAndThoseAboveIt) {
  iotest::TempFolder folder;
  std::filesystem::create_directories(folder.file("a/b/c"));
  // The line starting with 0:: is the one that names the group, here /a/b/c; the first line
  // belongs to another hierarchy and its path must not be used.
  iotest::writeText(folder.file("membership"), "1:cpu,cpuacct:/other\n0::/a/b/c\n");
  iotest::writeText(folder.file("a/b/c/memory.max"), "max\n");
  iotest::writeText(folder.file("a/b/memory.max"), "12345678\n");
  iotest::writeText(folder.file("a/memory.max"), "23456789\n");
  // The parent of a is the temporary folder itself, which stands for the root that the group's
  // path is appended to.
  const sorvel::MemorySources staged{folder.file("membership"),
                                     std::filesystem::path(folder.file("a")).parent_path().string()};
  const MemoryLimit limit = sorvel::processMemoryLimit(std::nullopt, staged);
  // The group's own max sets no limit, so the search goes up: b allows 12345678 and a 23456789,
  // and the smaller wins.
  EXPECT_EQ(limit.bytes, 12345678u);
  EXPECT_EQ(limit.source, "the cgroup limit (" + folder.file("a/b/memory.max") + ")");
  EXPECT_EQ(sorvel::processMemoryLimit(MemoryLimit{kMiB, "--memory-limit 1M"}, staged).bytes, kMiB);
  // With b lifted as well, the limit comes from a, two levels above the process's group.
  iotest::writeText(folder.file("a/b/memory.max"), "max\n");
  EXPECT_EQ(sorvel::processMemoryLimit(std::nullopt, staged).bytes, 23456789u);
}

TEST(CliMemoryLimit, AFrameThatFitsRendersOneThatDoesNotIsRefusedWritingNothing) {
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder), out = folder.file("out.exr");
  // The same command under a roomy limit must succeed first, so that the refusals below can only
  // come from the limit.
  auto run = iotest::runSorvel(kRender + "--memory-limit 4G --input " + scene + " -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  std::filesystem::remove(out);
  // Taken after the output is removed, so any file that a refused run leaves behind changes the
  // listing.
  const auto before = folder.entries();
  // Picking focus reads the pixels before the node is validated.
  for (const char* more : {"", "--focus-at 40,20 "}) {
    run = iotest::runSorvel(kRender + more + "--memory-limit 1M --input " + scene + " -o " + out);
    EXPECT_EQ(run.status, 1) << "a resource error: " << run.err;
    for (const char* part : {"the frame needs about", "input planes of '", "--memory-limit 1M", "in use"})
      EXPECT_TRUE(contains(run.err, part)) << part << " in: " << run.err;
    // The refusal must come before the focus is picked, so the line reporting a picked focus may
    // not appear.
    EXPECT_FALSE(contains(run.out, "focalPlane set")) << run.out;
    EXPECT_EQ(folder.entries(), before) << "nothing written";
  }
}

TEST(CliMemoryLimit, ABadSizeIsAnArgumentErrorNamingIt) {
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder);
  for (const char* bad : {"8X", "0", "-5M", "lots"}) {
    const auto run = iotest::runSorvel(kRender + "--memory-limit " + bad + " --input " + scene + " -o " +
                                       folder.file("out.exr"));
    // Status 2 marks a mistake in the arguments, as against 1 for a frame that does not fit.
    EXPECT_EQ(run.status, 2) << bad << ": " << run.err;
    EXPECT_TRUE(contains(run.err, std::string("--memory-limit: '") + bad + "'")) << run.err;
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"scene.exr"});
}

// From the headers the deep samples are unknown and the kernels count at the
// largest size the knobs allow; once the pixels are read, as the frame has them.
TEST(FrameMemoryEstimate, CountsWhatTheHeadersTellThenWhatThePixelsTell) {
  iotest::TempFolder folder;
  const std::string deep = folder.file("deep.exr");
  const sorvel::PlanarImage scene = sorvel::makeDemoScene(64, 36);
  std::string problem;
  ASSERT_TRUE(sorvel::writeDeepExr(deep, *sorvel::makeDeepDemoScene(scene), problem)) << problem;
  auto node = testops::makeSorvel();
  sorvel::RenderSettings settings;
  settings.inputs.deep = deep;
  settings.knobSettings = {"focalPlane=280", "multiplier=6", "max_kernelsize=128"};
  settings.threads = 2;
  sorvel::RenderJob job(*node, settings);
  ASSERT_TRUE(job.prepare()) << job.problem();
  const FrameMemory headers = job.memoryEstimate();
  const std::uint64_t pixels = 64 * 36, kernelTables = 1024 * sizeof(std::vector<float>);
  // Three unsigned values a pixel are counted from the headers alone: 2304 pixels * 12 bytes =
  // 27648 where unsigned takes four bytes.
  EXPECT_EQ(partBytes(headers, "deep samples of '" + deep + "'"), pixels * 3 * sizeof(unsigned)) << "no samples yet";
  // 128 is the max_kernelsize set above, so before rendering the bank counts at least at that full
  // size.
  EXPECT_GE(partBytes(headers, "kernel bank"), kernelBankBytes(128, 4));
  EXPECT_EQ(partBytes(headers, "output planes"), pixels * 4 * sizeof(float));
  ASSERT_TRUE(job.render()) << job.problem();
  const FrameMemory read = job.memoryEstimate();
  const std::uint64_t samples = partBytes(read, "deep samples of '" + deep + "'");
  EXPECT_GT(samples, pixels * (3 * sizeof(unsigned) + 6 * sizeof(float)))
      << "a sample of six channels a pixel at least";
  // The same measure at size 20 instead of 128, plus room for the tables of 20 kernels.
  EXPECT_LT(partBytes(read, "kernel bank"), kernelBankBytes(20, 4) + 20 * kernelTables) << "a blur of a few pixels";
  // The bank shrinks by more than the samples, now known, add.
  EXPECT_LT(read.total, headers.total);
  std::uint64_t sum = 0;
  for (const sorvel::MemoryPart& part : read.parts) sum += part.bytes;
  EXPECT_LE(read.total, sum) << "parts held one after the other count once";
}

// Each stage and part of the estimate follows what it holds, one at a time
// from a flat 1000 x 500 frame at a 33 px blur on one thread.
TEST(FrameMemoryEstimate, EachPartFollowsWhatItHolds) {
  sorvel::FrameMemoryInputs base;
  // 1000 * 500 pixels * 4 channels * 4 bytes make the 8,000,000.
  base.flatReads = {{"in.exr", {8'000'000, 0}}};
  base.outputChannels = 4;
  base.engines.output = DD::Image::Box(0, 0, 1000, 500);
  base.engines.defocuses = true;
  base.engines.kernelSize = 33;
  base.engines.spreadChannels = 4;
  base.engines.slices = 10;
  // Takes the inputs by value, so each change starts again from base and none builds on another.
  auto estimate = [](sorvel::FrameMemoryInputs in, auto change) {
    change(in);
    return sorvel::estimateFrameMemory(in);
  };
  const FrameMemory one = sorvel::estimateFrameMemory(base);

  // Reading buffers bigger than what the rows hold are the frame's peak beside what it keeps.
  const FrameMemory reading = estimate(base, [](auto& in) { in.flatReads[0].bytes.whileReading = 1ull << 30; });
  EXPECT_EQ(partBytes(reading, "buffers while reading"), 1ull << 30);
  EXPECT_GT(reading.total, (1ull << 30) + 8'000'000);

  // More threads hold more source rows in flight, never more than the frame's.
  const FrameMemory eight = estimate(base, [](auto& in) { in.engines.threads = 8; });
  const FrameMemory many = estimate(base, [](auto& in) { in.engines.threads = 1000; });
  EXPECT_GT(partBytes(eight, "spread table rows"), partBytes(one, "spread table rows"));
  // The frame grown by the kernel's 33 - 1 = 32 pixels each way, four bytes a value: 532 * 1032 *
  // 4 = 2,196,096 bytes for one plane.
  const std::uint64_t frameRows = (500 + 32) * (1000 + 32) * 4;
  // With 1000 threads the rows reach the whole frame, so the part must be a whole number of such
  // planes.
  EXPECT_EQ(partBytes(many, "spread table rows") % frameRows, 0u);
  EXPECT_LE(partBytes(many, "spread table rows"), frameRows * 11) << "at most every row, 11 planes a pixel";
  // Each thread has accumulators of its own, so these grow in step with the threads and are not
  // capped by the frame.
  EXPECT_EQ(partBytes(eight, "accumulators"), 8 * partBytes(one, "accumulators"));

  // Deep frames: a table per region of samples spread.
  auto deep = [](auto& in) {
    in.deepPath = "deep.exr";
    in.deepBytesPerSample = 24;
    in.deepChannels = 6;
    in.engines.deepPixels = 500'000;
    in.engines.deepSamples = 1'500'000;
    in.engines.deepRegions = 1;
  };
  const FrameMemory front = estimate(base, deep);
  const FrameMemory frontAndBack = estimate(base, [&](auto& in) {
    deep(in);
    in.engines.deepRegions = 2;
  });
  // Needed beside the next check, which would also hold if both parts were missing, as 0 equals
  // twice 0.
  EXPECT_GT(partBytes(front, "deep spread table rows"), 0u);
  EXPECT_EQ(partBytes(frontAndBack, "deep spread table rows"), 2 * partBytes(front, "deep spread table rows"));
}

// The node's knobs: integrating the front and back apart spreads two tables.
TEST(FrameMemoryEstimate, FrontAndBackIntegratedApartCountTwoDeepTables) {
  iotest::TempFolder folder;
  const std::string deep = folder.file("deep.exr");
  std::string problem;
  ASSERT_TRUE(sorvel::writeDeepExr(deep, *sorvel::makeDeepDemoScene(sorvel::makeDemoScene(64, 36)), problem))
      << problem;
  // Prepares and reads but does not render, which is enough for the estimate to know the samples.
  // The node is declared before the job that refers to it, so it is destroyed after it.
  auto tables = [&](const std::string& apart) {
    auto node = testops::makeSorvel();
    sorvel::RenderSettings settings;
    settings.inputs.deep = deep;
    settings.knobSettings = {"focalPlane=280", "multiplier=6", "integrateFrontAndBackSeperately=" + apart};
    sorvel::RenderJob job(*node, settings);
    EXPECT_TRUE(job.prepare() && job.read()) << job.problem();
    return partBytes(job.memoryEstimate(), "deep spread table rows");
  };
  EXPECT_GT(tables("0"), 0u);
  // The knob reaches the estimate as a second region, the same doubling that deepRegions gives in
  // the test above.
  EXPECT_EQ(tables("1"), 2 * tables("0"));
}
