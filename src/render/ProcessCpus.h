#pragma once

#include <optional>
#include <string>

namespace sorvel {

// Where the CPUs a process may run on are read from; the paths can point
// elsewhere so tests can stage a cgroup of their own.
struct CpuSources {
  std::optional<unsigned> affinity;            // CPUs of the affinity mask; none: unknown
  std::string cgroupMembership = "/proc/self/cgroup";
  std::string cgroupRoot = "/sys/fs/cgroup";
  std::optional<std::string> slurmCpusPerTask;  // SLURM_CPUS_PER_TASK, when set

  // This process's: its affinity mask and environment.
  static CpuSources ofThisProcess();
};

// A CPU count and what sets it.
struct CpuCount {
  unsigned cpus = 1;
  std::string source;  // "the affinity mask", "SLURM_CPUS_PER_TASK=2", ...
};

// The smallest of the machine's CPUs, the affinity mask, the CPU quota of
// the process's cgroup and those above it (cpu.max; cpu.cfs_quota_us under
// cgroup v1), and SLURM_CPUS_PER_TASK when set; at least 1.
CpuCount availableCpus(const CpuSources& sources);

// The threads a render runs on when none are asked for (or 0 is): the CPUs
// this process may run on, so a pinned or throttled render does not run
// more threads than it has CPUs.
CpuCount defaultThreads();

// `asked` threads (the source named by `askedBy`), or the default for 0; at
// most the CPUs the process may run on, as more threads only take turns on
// them, each adding its working room (a frame at 1024 threads held 300 MB
// where 15 held 190).
CpuCount askedThreads(unsigned asked, const std::string& askedBy);
unsigned threadsFor(unsigned asked);

}  // namespace sorvel
