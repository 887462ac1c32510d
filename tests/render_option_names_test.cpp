// The layers both front ends share word no option of either: a flag in a
// message raised there would reach Python users too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// The string literals of a line of code, its comment left out.
std::vector<std::string> literalsOf(const std::string& line) {
  std::vector<std::string> literals;
  std::string literal;
  bool inside = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!inside && c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (inside && c == '\\') {
      literal += c;
      if (++i < line.size()) literal += line[i];
    } else if (c == '"') {
      if (inside) literals.push_back(literal);
      literal.clear();
      inside = !inside;
    } else if (inside) {
      literal += c;
    }
  }
  return literals;
}

TEST(SharedLayers, WordNoCommandLineFlag) {
  const std::regex flag("--[a-z]");
  int files = 0;
  for (const char* folder : {"render", "io", "imagelib"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(SORVEL_SOURCE_DIR) / folder)) {
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number)
        for (const std::string& literal : literalsOf(line))
          EXPECT_FALSE(std::regex_search(literal, flag)) << entry.path().string() << ":" << number << ": " << literal;
      ++files;
    }
  }
  EXPECT_GT(files, 50);
}

TEST(SharedLayers, LiteralsAreFoundOutsideComments) {
  EXPECT_EQ(literalsOf(R"(  problem = "--set '" + option + "': \"x\""; // "--no")"),
            (std::vector<std::string>{"--set '", "': \\\"x\\\""}));
  EXPECT_TRUE(literalsOf("// \"--frames\" in a comment").empty());
}

}  // namespace
