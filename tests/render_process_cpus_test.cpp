/*
 * Checks how many CPUs a render may use and which limit is named as the reason. The first test
 * hands availableCpus staged limits: a cgroup membership file and tree in a temporary folder, with
 * the affinity count and Slurm value set directly in CpuSources. The second runs the built command
 * through taskset and SLURM_CPUS_PER_TASK and looks for the matching threads line in its output.
 * Both skip on machines with too few CPUs for the expected counts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "io_test_files.h"
#include "render/DemoScene.h"
#include "io/ExrWriter.h"
#include "render/ProcessCpus.h"

namespace {

using sorvel::availableCpus;
using sorvel::CpuSources;

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the result a
// usable CPU count.
unsigned machineCpus() { return std::max(1u, std::thread::hardware_concurrency()); }

// A cgroup tree of the test's own: `membership` as /proc/self/cgroup holds
// it, each file under the root with its text.
CpuSources stagedCgroup(const iotest::TempFolder& folder, const std::string& membership,
                        const std::vector<std::pair<std::string, std::string>>& files) {
  // Only the two cgroup paths are filled in here; the caller sets the affinity and the Slurm value
  // afterwards.
  CpuSources sources;
  sources.cgroupMembership = folder.file("cgroup");
  sources.cgroupRoot = folder.file("fs");
  iotest::writeText(sources.cgroupMembership, membership);
  for (const auto& [name, text] : files) {
    // A name may hold folders of its own, such as job/step/cpu.max, so they are created before the
    // file is written.
    const std::filesystem::path path = sources.cgroupRoot + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    iotest::writeText(path.string(), text);
  }
  return sources;
}

TEST(ProcessCpus, TheSmallestOfMaskQuotaAndSlurmHolds) {
  // The largest limit staged below is 3, so with 4 CPUs it stays under the machine's own count and
  // has to be the one named.
  if (machineCpus() < 4) GTEST_SKIP() << "needs a machine of 4 CPUs or more";
  iotest::TempFolder folder;
  struct Case {
    const char* what;
    std::optional<unsigned> affinity;
    std::string membership;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> slurm;
    unsigned cpus;
    const char* source;
  };
  // A quota is divided by its period and rounded up: 150000 / 100000 gives 1.5, so 2 CPUs, and
  // 20000 / 100000 gives 0.2, so 1. A parent's quota of 1 holds over the 3 of the group below it.
  // "max", -1 and text that is no number set no limit.
  const std::vector<Case> cases{
      {"nothing set", std::nullopt, "0::/\n", {}, std::nullopt, machineCpus(), "the machine's"},
      {"the mask", 3u, "0::/\n", {{"cpu.max", "max 100000\n"}}, std::nullopt, 3, "the affinity mask"},
      {"a quota rounded up", std::nullopt, "0::/job/step\n", {{"job/step/cpu.max", "150000 100000\n"}},
       std::nullopt, 2, "job/step/cpu.max"},
      {"a parent's quota", std::nullopt, "0::/job/step\n",
       {{"job/cpu.max", "100000 100000\n"}, {"job/step/cpu.max", "300000 100000\n"}}, std::nullopt, 1, "job/cpu.max"},
      {"a quota below one CPU", std::nullopt, "0::/\n", {{"cpu.max", "20000 100000\n"}}, std::nullopt, 1, "cpu.max"},
      {"cgroup v1", std::nullopt, "3:cpuset:/\n2:cpu,cpuacct:/box\n",
       {{"cpu,cpuacct/box/cpu.cfs_quota_us", "200000\n"}, {"cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
       std::nullopt, 2, "cpu.cfs_quota_us"},
      {"cgroup v1 without quota", std::nullopt, "2:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, std::nullopt, machineCpus(),
       "the machine's"},
      {"Slurm below the mask", 3u, "0::/\n", {}, "2", 2, "SLURM_CPUS_PER_TASK=2"},
      {"the mask below Slurm", 2u, "0::/\n", {}, "3", 2, "the affinity mask"},
      {"Slurm's value unreadable", 3u, "0::/\n", {}, "two", 3, "the affinity mask"},
      {"a damaged cpu.max", std::nullopt, "0::/\n", {{"cpu.max", "lots\n"}}, std::nullopt, machineCpus(),
       "the machine's"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so a quota file staged for one cannot limit the next.
    iotest::TempFolder staged;
    CpuSources sources = stagedCgroup(staged, c.membership, c.files);
    sources.affinity = c.affinity;
    sources.slurmCpusPerTask = c.slurm;
    const sorvel::CpuCount count = availableCpus(sources);
    EXPECT_EQ(count.cpus, c.cpus) << c.what;
    EXPECT_NE(count.source.find(c.source), std::string::npos) << c.what << ": " << count.source;
  }
}

std::string sceneFile(const iotest::TempFolder& folder) {
  const std::string path = folder.file("scene.exr");
  std::string problem;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this function returns a
  // string.
  EXPECT_TRUE(sorvel::writeExr(path, sorvel::makeDemoScene(64, 36), "zip", problem)) << problem;
  return path;
}

// What the command says it ran on, under the limits the shell puts on it.
TEST(ProcessCpus, TheCommandRendersOnWhatItWasGiven) {
  // With a third CPU, the mask of two below is a real limit under the machine's count.
  if (machineCpus() < 3) GTEST_SKIP() << "needs a machine of 3 CPUs or more";
  if (std::system("taskset -c 0 true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset here";
  iotest::TempFolder folder;
  const std::string render = " render --input " + sceneFile(folder) + " --stats -o " + folder.file("out.exr");
  const std::string sorvel = SORVEL_BINARY;
  const std::vector<std::pair<std::string, std::string>> cases{
      {"taskset -c 0,1 " + sorvel + render, "threads: 2 (the affinity mask)"},
      {"taskset -c 0,1 " + sorvel + render + " --threads 0", "threads: 2 (the affinity mask)"},
      {"SLURM_CPUS_PER_TASK=1 taskset -c 0,1 " + sorvel + render, "threads: 1 (SLURM_CPUS_PER_TASK=1)"},
      {"taskset -c 0,1 " + sorvel + render + " --threads 1", "threads: 1 (--threads)"},
      {"taskset -c 0,1 " + sorvel + render + " --threads 3", "threads: 2 (--threads 3, at most the affinity mask)"},
  };
  for (const auto& [command, line] : cases) {
    // env drops a value inherited from the surrounding shell, for instance inside a Slurm job; the
    // case that sets its own value does so after that.
    const auto run = iotest::runProgram("env -u SLURM_CPUS_PER_TASK", command);
    ASSERT_EQ(run.status, 0) << command << ": " << run.err;
    EXPECT_NE(run.out.find(line), std::string::npos) << command << ":\n" << run.out;
  }
}

}  // namespace
