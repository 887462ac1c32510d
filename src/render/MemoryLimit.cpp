/*
 * Works out how much memory the process may use and words the refusal of a frame that would not
 * fit. processMemoryLimit starts from physical memory and lets each further source lower the
 * figure through takeSmaller, so the limit carries the text of the source that won. memoryInUse
 * reads that text to choose what to measure, and memoryProblem sets the frame's estimate against
 * what is left.
 */
#include "render/MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "render/CgroupFolders.h"

namespace sorvel {

namespace {

// More than message text: memoryInUse compares a limit's source with it, so the limit must be
// taken under exactly this wording to be measured by address space.
constexpr const char* kAddressSpace = "the address-space limit (RLIMIT_AS, ulimit -v)";

// Zero bytes stand for no limit and are ignored. On a tie the source taken first keeps its name.
void takeSmaller(MemoryLimit& limit, std::uint64_t bytes, std::string source) {
  if (bytes > 0 && bytes < limit.bytes) limit = MemoryLimit{bytes, std::move(source)};
}

// A failed query gives the largest value, so that whatever other limit is set replaces it.
std::uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : UINT64_MAX;
}

void takeCgroupLimits(MemoryLimit& limit, const MemorySources& sources) {
  std::ifstream membership(sources.cgroupMembership);
  std::string line, group;
  while (std::getline(membership, line))
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  for (const std::string& folder : cgroupAndAncestors(sources.cgroupRoot, group)) {
    const std::string file = folder + "/memory.max";
    std::ifstream in(file);
    std::string value;
    std::uint64_t bytes = 0;
    // "max" is the kernel's word for no limit. A file that is absent, unreadable or out of range
    // for 64 bits is passed over, and the folders above it still count.
    if (in >> value && value != "max" &&
        std::from_chars(value.data(), value.data() + value.size(), bytes).ec == std::errc())
      takeSmaller(limit, bytes, "the cgroup limit (" + file + ")");
  }
}

void takeResourceLimit(MemoryLimit& limit, int resource, const char* source) {
  rlimit r{};
  if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) takeSmaller(limit, r.rlim_cur, source);
}

// Field `index` (counted from 0) of /proc/self/statm, in bytes.
std::uint64_t statmBytes(int index) {
  std::ifstream in("/proc/self/statm");
  std::uint64_t pages = 0;
  // Each turn overwrites `pages`, so after index + 1 reads it holds the wanted field; if one
  // fails, the stream tests false below and the result is 0.
  for (int i = 0; i <= index && in >> pages; ++i) {
  }
  return in ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE)) : 0;
}

}  // namespace

MemoryLimit processMemoryLimit(const std::optional<MemoryLimit>& asked, const MemorySources& sources) {
  MemoryLimit limit{physicalMemory(), "physical memory"};
  takeCgroupLimits(limit, sources);
  takeResourceLimit(limit, RLIMIT_AS, kAddressSpace);
  takeResourceLimit(limit, RLIMIT_DATA, "the data limit (RLIMIT_DATA)");
  if (asked) takeSmaller(limit, asked->bytes, asked->source);
  return limit;
}

// Field 0 of statm is the whole address space, field 1 the resident part.
std::uint64_t memoryInUse(const MemoryLimit& limit) { return statmBytes(limit.source == kAddressSpace ? 0 : 1); }

// `bytes` is written only on success. Letters are taken off the end into `unit`, in capitals, and
// what remains must be a number to its last character.
bool parseMemorySize(const std::string& text, std::uint64_t& bytes) {
  std::string number = text, unit;
  while (!number.empty() && std::isalpha(static_cast<unsigned char>(number.back()))) {
    unit.insert(unit.begin(), static_cast<char>(std::toupper(static_cast<unsigned char>(number.back()))));
    number.pop_back();
  }
  // "GIB" loses "IB" and "GB" loses "B", both leaving "G". The size test spares a lone "B", which
  // is cleared below as plain bytes.
  for (const char* suffix : {"IB", "B"})
    if (unit.size() > std::strlen(suffix) && unit.ends_with(suffix)) unit.resize(unit.size() - std::strlen(suffix));
  if (unit == "B") unit.clear();
  const std::string units = "KMGT";
  const std::size_t found = unit.size() == 1 ? units.find(unit) : unit.empty() ? 0 : std::string::npos;
  if (found == std::string::npos || number.empty()) return false;
  // "M" is found at 1, so its power is 2; 1.5G becomes 1.5 * 1024^3 = 1610612736 bytes.
  const std::size_t power = unit.empty() ? 0 : found + 1;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  const double scaled = value * std::pow(1024.0, static_cast<double>(power));
  // The upper bound stays under 2^64, about 1.84e19, beyond which the cast would be undefined.
  // Less than one byte is refused, so 0.5 fails where 0.5K gives 512.
  if (!(scaled >= 1.0) || scaled >= 1.8e19) return false;
  bytes = static_cast<std::uint64_t>(scaled);
  return true;
}

std::string formatBytes(std::uint64_t bytes) {
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // 1572864 bytes enter as 1536 KiB and leave as 1.5 MiB. Sizes past the last unit stay in TiB,
  // which keeps the index inside the array.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string memoryPartsText(const FrameMemory& frame, std::size_t shown) {
  shown = std::min(shown, frame.parts.size());
  std::string text;
  for (std::size_t i = 0; i < shown; ++i)
    text += (i ? ", " : "") + frame.parts[i].what + " " + formatBytes(frame.parts[i].bytes);
  if (shown < frame.parts.size()) text += ", ...";
  return text;
}

std::string memoryProblem(const FrameMemory& frame, const MemoryLimit& limit, std::uint64_t inUse) {
  // The subtraction is unsigned: without the test, a process already over its limit would seem to
  // have enormous room.
  const std::uint64_t room = limit.bytes > inUse ? limit.bytes - inUse : 0;
  if (frame.total <= room) return {};
  std::ostringstream text;
  text << "the frame needs about " << formatBytes(frame.total) << " of memory (" << memoryPartsText(frame, 3)
       << "), more than the " << formatBytes(room) << " left of " << formatBytes(limit.bytes) << " ("
       << limit.source << ", " << formatBytes(inUse) << " in use); nothing rendered";
  return text.str();
}

}  // namespace sorvel
