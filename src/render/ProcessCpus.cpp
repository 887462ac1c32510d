/*
 * Finds how many threads the process should run and what sets that number. availableCpus starts
 * from the machine's CPU count and lets the affinity mask, the cgroup quotas of either version and
 * SLURM's allotment lower it through takeSmaller. askedThreads then holds a user's request to that
 * figure, keeping a text that explains the result.
 */
#include "render/ProcessCpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "render/CgroupFolders.h"

namespace sorvel {

namespace {

// Zero means that the source sets no limit, which lets the quota readers return 0 for anything
// missing or unreadable. On a tie the earlier source stays.
void takeSmaller(CpuCount& count, unsigned cpus, std::string source) {
  if (cpus > 0 && cpus < count.cpus) count = CpuCount{cpus, std::move(source)};
}

// Trailing characters make it fail, so "max" and "4x" are both refused and not read in part.
bool parseWhole(const std::string& text, long long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A quota of `quota` microseconds every `period` is that many CPUs, a
// fraction rounded up: 1.5 CPUs keep two threads busy part of the time.
unsigned quotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // 150000 in every 100000 gives 249999 / 100000 = 2. The cap keeps a huge quota within range of
  // the cast.
  return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// cgroup v2: "QUOTA PERIOD" or "max PERIOD".
unsigned cpuMaxCpus(const std::string& file) {
  std::ifstream in(file);
  std::string quota, period;
  long long q = 0, p = 0;
  // "max" is not a number, so an unlimited group ends here with 0.
  if (!(in >> quota >> period) || !parseWhole(quota, q) || !parseWhole(period, p)) return 0;
  return quotaCpus(q, p);
}

// cgroup v1: a quota of -1 is none.
unsigned cfsQuotaCpus(const std::string& folder) {
  std::ifstream quotaFile(folder + "/cpu.cfs_quota_us"), periodFile(folder + "/cpu.cfs_period_us");
  long long quota = 0, period = 0;
  if (!(quotaFile >> quota) || !(periodFile >> period)) return 0;
  return quotaCpus(quota, period);
}

void takeCgroupQuotas(CpuCount& count, const CpuSources& sources) {
  std::ifstream membership(sources.cgroupMembership);
  std::string line;
  while (std::getline(membership, line)) {
    // "ID:CONTROLLERS:PATH"; v2's line has no controllers.
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    // If the first colon is missing, `first + 1` wraps to 0 and the second search merely starts
    // over, so testing both afterwards is enough.
    if (first == std::string::npos || second == std::string::npos) continue;
    // "4:cpu,cpuacct:/a" gives the controllers "cpu,cpuacct" and the group "/a".
    const std::string controllers = line.substr(first + 1, second - first - 1), group = line.substr(second + 1);
    if (controllers.empty()) {
      for (const std::string& folder : cgroupAndAncestors(sources.cgroupRoot, group))
        takeSmaller(count, cpuMaxCpus(folder + "/cpu.max"), "the cgroup's CPU quota (" + folder + "/cpu.max)");
      continue;
    }
    // Names are compared whole, so a line with only "cpuset" or "cpuacct" is passed over.
    std::istringstream names(controllers);
    std::string name;
    bool cpu = false;
    while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    // A v1 hierarchy is looked for in a folder named by its controller list exactly as the line
    // has it, such as "cpu,cpuacct".
    for (const std::string& folder : cgroupAndAncestors(sources.cgroupRoot + "/" + controllers, group))
      takeSmaller(count, cfsQuotaCpus(folder), "the cgroup's CPU quota (" + folder + "/cpu.cfs_quota_us)");
  }
}

std::optional<unsigned> affinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // When the mask cannot be read, the result is empty and availableCpus goes on without it.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  const int cpus = CPU_COUNT(&set);
  return cpus > 0 ? std::optional<unsigned>(static_cast<unsigned>(cpus)) : std::nullopt;
}

}  // namespace

CpuSources CpuSources::ofThisProcess() {
  CpuSources sources;
  sources.affinity = affinityCpus();
  if (const char* slurm = std::getenv("SLURM_CPUS_PER_TASK")) sources.slurmCpusPerTask = slurm;
  return sources;
}

CpuCount availableCpus(const CpuSources& sources) {
  // hardware_concurrency may return 0 when it cannot tell; at least one CPU is assumed.
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  CpuCount count{machine, "the machine's " + std::to_string(machine) + " CPUs"};
  if (sources.affinity) takeSmaller(count, *sources.affinity, "the affinity mask");
  takeCgroupQuotas(count, sources);
  long long slurm = 0;
  // The bounds are tested before the cast to unsigned. A value that is no plain positive number is
  // ignored.
  if (sources.slurmCpusPerTask && parseWhole(*sources.slurmCpusPerTask, slurm) && slurm > 0 && slurm < (1 << 20))
    takeSmaller(count, static_cast<unsigned>(slurm), "SLURM_CPUS_PER_TASK=" + *sources.slurmCpusPerTask);
  return count;
}

CpuCount defaultThreads() { return availableCpus(CpuSources::ofThisProcess()); }

// 0 asks for the default. 16 asked on a machine of 8 with no tighter limit gives 8, with the
// source "... 16, at most the machine's 8 CPUs".
CpuCount askedThreads(unsigned asked, const std::string& askedBy) {
  const CpuCount available = defaultThreads();
  if (asked == 0) return available;
  if (asked <= available.cpus) return CpuCount{asked, askedBy};
  return CpuCount{available.cpus, askedBy + " " + std::to_string(asked) + ", at most " + available.source};
}

unsigned threadsFor(unsigned asked) { return askedThreads(asked, "asked").cpus; }

}  // namespace sorvel
