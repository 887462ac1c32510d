/*
 * Replays saved inputs through the fuzzinputs functions, the readers taking a path and the knob
 * parser the file's bytes. An empty problem passes, and any other must say where it came from: the
 * path for a file, "--set" for a knob.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_inputs.h"

namespace fs = std::filesystem;

namespace {

// The inputs the fuzz targets kept, in tests/fuzz_regressions/<kind>/.
std::vector<fs::path> kept(const std::string& kind) {
  std::vector<fs::path> paths;
  const fs::path folder = fs::path(__FILE__).parent_path() / "fuzz_regressions" / kind;
  // A missing folder gives an empty list, so the test of that kind then passes without running an
  // input.
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) paths.push_back(entry.path());
  return paths;
}

std::string contents(const fs::path& path) {
  // Binary mode keeps line-end bytes from being translated on Windows.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Each input once crashed, hung or exhausted memory; it must now read, or fail
// with a message naming the file.
TEST(FuzzRegressions, FilesReadOrFailCleanly) {
  // The first pair is spelled out because the list's type is deduced from it; the second's bare
  // braces carry none.
  for (const auto& [kind, read] : {std::pair{"flat", &fuzzinputs::readFlatFile}, {"deep", &fuzzinputs::readDeepFile}}) {
    for (const fs::path& path : kept(kind)) {
      SCOPED_TRACE(path.string());
      const std::string problem = read(path.string());
      if (!problem.empty()) {
        EXPECT_NE(problem.find(path.string()), std::string::npos) << problem;
      }
    }
  }
}

TEST(FuzzRegressions, KnobValuesApplyOrFailCleanly) {
  // A kept knob input needs at least one byte, as an empty one reports "no knob", which lacks the
  // text looked for.
  for (const fs::path& path : kept("knob")) {
    SCOPED_TRACE(path.string());
    const std::string bytes = contents(path);
    const std::string problem =
        fuzzinputs::applyKnobValue(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!problem.empty()) {
      EXPECT_NE(problem.find("--set"), std::string::npos) << problem;
    }
  }
}
