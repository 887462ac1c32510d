/*
 * Checks which folder's headers each source file may include, against tables kept in the README.
 * parseAllowList turns the README's text into an AllowList; includeProblems holds the include
 * lines under src, tests, bench and fuzz against it, and allowListProblems holds the list against
 * itself and the folders on disk. Both return messages and assert nothing, so the same code runs
 * over the project, where it must find nothing, and over small trees in a temporary directory,
 * where it must find the planted faults.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The README's allow-list: each folder's row, in the order of the table.
struct FolderRow {
  // Counts from 1 in table order. A folder may build only on folders of a lower order, which rules
  // out cycles.
  int order = 0;
  std::set<std::string> buildsOn;
  // Headers that other folders may include, written relative to the folder.
  std::set<std::string> doors;
};

struct AllowList {
  std::map<std::string, FolderRow> folders;
  // Includes allowed to one file only, by the file's path from the top.
  std::map<std::string, std::set<std::string>> onTheirWayOut;
};

// Text outside the backquotes is dropped: "`low` `high`" gives low and high, and a blank cell
// gives nothing.
std::vector<std::string> backquoted(const std::string& cell) {
  std::vector<std::string> words;
  static const std::regex quoted("`([^`]+)`");
  for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it) words.push_back((*it)[1]);
  return words;
}

// The leading bar is cut off so that cell 0 is the first column and not an empty string. The line
// must not be empty, or substr throws; the caller passes only lines that start with a bar.
std::vector<std::string> tableCells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line.substr(1));
  for (std::string cell; std::getline(stream, cell, '|');) cells.push_back(cell);
  return cells;
}

// The tables under the README's "Folders and their doors" heading.
AllowList parseAllowList(const std::string& readme) {
  AllowList list;
  std::stringstream lines(readme);
  bool inSection = false;
  for (std::string line; std::getline(lines, line);) {
    // Any line starting with # switches the section on or off, so the tables end at the next
    // heading of whatever level.
    if (line.rfind("#", 0) == 0) inSection = line == "### Folders and their doors";
    // Table headings and |---| rows do not start with a backquoted word, so they drop out here.
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> cells = tableCells(line);
    const std::vector<std::string> first = backquoted(cells.at(0));
    if (first.size() != 1 || cells.size() < 2) continue;
    // A slash marks a file's path, so this row belongs to the table of exceptions and not to the
    // folders.
    if (first[0].find('/') != std::string::npos) {
      for (const std::string& include : backquoted(cells[1])) list.onTheirWayOut[first[0]].insert(include);
      continue;
    }
    FolderRow& row = list.folders[first[0]];
    // The line above has already inserted the row, so the first folder gets 1, the second 2.
    row.order = static_cast<int>(list.folders.size());
    for (const std::string& folder : backquoted(cells[1])) row.buildsOn.insert(folder);
    if (cells.size() > 2)
      for (const std::string& door : backquoted(cells[2])) row.doors.insert(door);
  }
  return list;
}

// A file that cannot be opened reads as empty text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder a source file belongs to: src/FOLDER/..., or tests, bench, fuzz.
std::string folderOf(const fs::path& relative) {
  // src/lens/BlurForDepth.h gives lens and tests/layering_test.cpp gives tests. For a file
  // directly in src the result is its own file name.
  auto part = relative.begin();
  return *part == "src" ? (++part)->string() : part->string();
}

// Whether a test, benchmark or fuzz file is named for `folder`: its name starts
// or ends with it (deep_merge.cpp, flat_defocus.cpp, defocus_reference.cpp).
bool namedFor(const fs::path& file, const std::string& folder) {
  std::string stem = file.stem().string();
  // The ending goes first, so deep_merge_test is matched as deep_merge. The underscores below keep
  // a name like deeper_merge from counting as deep.
  if (stem.size() > 5 && stem.ends_with("_test")) stem.resize(stem.size() - 5);
  return stem == folder || stem.starts_with(folder + "_") || stem.ends_with("_" + folder);
}

// Every include the allow-list does not allow under `top`, one message each.
std::vector<std::string> includeProblems(const AllowList& list, const fs::path& top) {
  std::vector<std::string> problems;
  std::set<std::pair<std::string, std::string>> usedOnTheirWayOut;
  // Group 1 is the part before the first slash, group 2 the rest. Includes without a slash, such
  // as <vector>, do not match.
  static const std::regex includeLine(R"(^\s*#\s*include\s*["<]([a-z_]+)/([^">]+)[">])");
  for (const char* root : {"src", "tests", "bench", "fuzz"}) {
    if (!fs::exists(top / root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top / root)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
      const fs::path relative = fs::relative(path, top);
      const std::string from = folderOf(relative);
      const auto row = list.folders.find(from);
      std::ifstream in(path);
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch match;
        if (!std::regex_search(line, match, includeLine)) continue;
        const std::string to = match[1], header = match[2], include = to + "/" + header;
        // Includes within a folder are free, and a folder without a row, such as a library's, is
        // no concern of the list. This also guarantees that list.folders.at(to) below finds its
        // row.
        if (to == from || !list.folders.count(to)) continue;
        const std::string where = relative.string() + ":" + std::to_string(number) + " includes " + include;
        // Exceptions come before the rules, and each one met is recorded so that the loop at the
        // end can report those no longer needed.
        const auto exception = list.onTheirWayOut.find(relative.string());
        if (exception != list.onTheirWayOut.end() && exception->second.count(include)) {
          usedOnTheirWayOut.insert({relative.string(), include});
          continue;
        }
        // The first rule broken gives the message, so an include yields at most one: the including
        // folder needs a row, then the right to build on the other, then the header must be a door
        // unless the file is named for that folder.
        if (row == list.folders.end()) {
          problems.push_back(where + ", but its folder " + from + " has no row in the allow-list");
        } else if (!row->second.buildsOn.count(to)) {
          problems.push_back(where + ", but " + from + " does not build on " + to);
        } else if (!list.folders.at(to).doors.count(header) && !namedFor(path, to)) {
          problems.push_back(where + ", which is not one of " + to + "'s doors (add it to the allow-list if it is meant to be one)");
        }
      }
    }
  }
  for (const auto& [file, includes] : list.onTheirWayOut)
    for (const std::string& include : includes)
      if (!usedOnTheirWayOut.count({file, include}))
        problems.push_back(file + " no longer includes " + include + ": take it off the includes on their way out");
  return problems;
}

// What is wrong with the allow-list itself under `top`.
std::vector<std::string> allowListProblems(const AllowList& list, const fs::path& top) {
  std::vector<std::string> problems;
  for (const auto& entry : fs::directory_iterator(top / "src"))
    if (entry.is_directory() && !list.folders.count(entry.path().filename().string()))
      problems.push_back("src/" + entry.path().filename().string() + " has no row in the allow-list");
  for (const auto& [folder, row] : list.folders) {
    for (const std::string& below : row.buildsOn) {
      const auto other = list.folders.find(below);
      // With >= a folder that lists itself is refused too.
      if (other == list.folders.end() || other->second.order >= row.order)
        problems.push_back(folder + " builds on " + below + ", which is not a folder of an earlier row");
    }
    // Doors are looked up under src, so a door given for a folder outside it, such as tests, is
    // reported.
    for (const std::string& door : row.doors)
      if (!fs::is_regular_file(top / "src" / folder / door))
        problems.push_back("door " + folder + "/" + door + " is no header of src/" + folder);
  }
  return problems;
}

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += "  " + p + "\n";
  return text;
}

// The parent must be the directory that holds README.md and src. A trailing slash in
// SORVEL_SOURCE_DIR would break this, as parent_path would then strip only the slash.
const fs::path kTop = fs::path(SORVEL_SOURCE_DIR).parent_path();

// The project's own tree, and small trees of its own that show each kind of
// fault is caught.
class Layering : public ::testing::Test {
 protected:
  // The process id keeps test processes that run side by side out of each other's trees; the
  // removal clears what an earlier run with the same id left.
  void SetUp() override {
    top_ = fs::temp_directory_path() / ("sorvel-layering-" + std::to_string(::getpid()));
    fs::remove_all(top_);
  }
  void TearDown() override { fs::remove_all(top_); }
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((top_ / relative).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // scan reads it.
    std::ofstream(top_ / relative) << text;
  }
  fs::path top_;
};

TEST_F(Layering, EveryIncludeOfTheProjectIsOnTheReadmesAllowList) {
  const AllowList list = parseAllowList(readFile(kTop / "README.md"));
  // An empty list would let the include check pass, since includes of folders without a row are
  // skipped.
  ASSERT_GE(list.folders.size(), 10u) << "the README's allow-list was not found";
  const std::vector<std::string> problems = includeProblems(list, kTop);
  EXPECT_TRUE(problems.empty()) << "includes the README's allow-list does not have:\n" << joined(problems);
  const std::vector<std::string> listProblems = allowListProblems(list, kTop);
  EXPECT_TRUE(listProblems.empty()) << "the README's allow-list:\n" << joined(listProblems);
}

// Gives low order 1, high 2 and tests 3, plus one exception. The row under "### Next" must not be
// read.
const char* const kFixtureReadme = R"(# x
### Folders and their doors
| folder | builds on | doors |
|---|---|---|
| `low` | | `Door.h` |
| `high` | `low` | |
| `tests` | `low` `high` | |

| file | also includes |
|---|---|
| `src/high/Old.cpp` | `low/Inside.h` |
### Next
| `ignored` | `low` | |
)";

TEST_F(Layering, CatchesUpwardInternalAndUnlistedIncludesAndStaleExceptions) {
  // Five faults are planted: Up.cpp goes upward, Bad.cpp and other_test.cpp include a header that
  // is no door, Stray.cpp has no row, and Old.cpp no longer needs its exception. Top.h uses a
  // door, Inside.h stays in its folder, and low_inside_test.cpp is named for low, so these three
  // must stay silent.
  write("src/low/Door.h", "");
  write("src/low/Inside.h", "#include \"low/Door.h\"\n");
  write("src/low/Up.cpp", "#include \"high/Top.h\"\n");
  write("src/high/Top.h", "#include \"low/Door.h\"\n");
  write("src/high/Bad.cpp", "#include \"low/Inside.h\"\n");
  write("src/high/Old.cpp", "#include \"low/Door.h\"\n");
  write("src/stray/Stray.cpp", "#include \"low/Door.h\"\n");
  write("tests/low_inside_test.cpp", "#include \"low/Inside.h\"\n#include <vector>\n");
  write("tests/other_test.cpp", "#include <vector>\n#include <low/Inside.h>\n");
  const AllowList list = parseAllowList(kFixtureReadme);
  EXPECT_EQ(list.folders.size(), 3u);

  const std::vector<std::string> problems = includeProblems(list, top_);
  const std::string text = joined(problems);
  EXPECT_EQ(problems.size(), 5u) << text;
  // Directory iteration has no fixed order, so messages are searched for in the joined text and
  // not compared by position.
  EXPECT_NE(text.find("src/low/Up.cpp:1 includes high/Top.h, but low does not build on high"), std::string::npos)
      << text;
  EXPECT_NE(text.find("src/high/Bad.cpp:1 includes low/Inside.h, which is not one of low's doors"), std::string::npos)
      << text;
  EXPECT_NE(text.find("tests/other_test.cpp:2 includes low/Inside.h, which is not"), std::string::npos) << text;
  EXPECT_NE(text.find("src/stray/Stray.cpp:1 includes low/Door.h, but its folder stray has no row"), std::string::npos)
      << text;
  EXPECT_NE(text.find("src/high/Old.cpp no longer includes low/Inside.h"), std::string::npos) << text;

  const std::string listText = joined(allowListProblems(list, top_));
  EXPECT_NE(listText.find("src/stray has no row"), std::string::npos) << listText;
}

TEST_F(Layering, CatchesAnAllowListThatRunsUpwardOrNamesNoHeader) {
  write("src/low/Door.h", "");
  write("src/high/Top.h", "");
  // low has order 1 and high 2, so low building on high is reported, while high building on low is
  // allowed.
  const AllowList list = parseAllowList(R"(### Folders and their doors
| `low` | `high` | `Door.h` `Gone.h` |
| `high` | `low` | |
)");
  const std::string text = joined(allowListProblems(list, top_));
  EXPECT_NE(text.find("low builds on high, which is not a folder of an earlier row"), std::string::npos) << text;
  EXPECT_NE(text.find("door low/Gone.h is no header of src/low"), std::string::npos) << text;
  EXPECT_EQ(text.find("high builds on low"), std::string::npos) << text;
}

}  // namespace
