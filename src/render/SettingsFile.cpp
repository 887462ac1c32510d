/*
 * Turns settings text into knob assignments and writes an operator's knobs back out in the same
 * syntax. Text from a file or from an image header goes through parseSettings, which cuts it into
 * lines and hands each to parseLine, where a LineReader walks it once with a single cursor.
 * Parsing stops at the first bad line, and the assignments made before it stay in the result. The
 * writing half quotes or braces values so that they read back as one token.
 */
#include "render/SettingsFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "host/Knob.h"
#include "io/FileProblems.h"
#include "render/ChangedKnobs.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// A settings file is a page of knobs: these bounds are far above any real
// one and stop a wrong file (a device, an image) early, with its name.
constexpr std::size_t kMostFileBytes = std::size_t{1} << 20;
constexpr std::size_t kMostLineBytes = 4096;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one line's tokens; positions are byte offsets into the line.
class LineReader {
 public:
  explicit LineReader(const std::string& line) : line_(line) {}

  // Skips spaces; true when only a comment or nothing is left.
  bool atEnd() {
    while (i_ < line_.size() && isSpace(line_[i_])) ++i_;
    // A '#' starts a comment only where a token could start: a bare value `a#b` keeps its '#'.
    return i_ == line_.size() || line_[i_] == '#';
  }

  // The name must end at a space or at the line's end, so `size"5"` stops at the quote and fails;
  // a line starting with a brace fails with an empty name.
  bool name(std::string& name, std::string& problem) {
    const std::size_t start = i_;
    while (i_ < line_.size() && !isSpace(line_[i_]) && !special(line_[i_])) ++i_;
    name = line_.substr(start, i_ - start);
    if (!name.empty() && (i_ == line_.size() || isSpace(line_[i_]))) return true;
    problem = "expected a knob name at the start of the line";
    return false;
  }

  // Call only after atEnd() returned false: line_[i_] is read without a bounds check, and atEnd()
  // has left the cursor on the value's first character.
  bool value(std::string& value, std::string& problem) {
    if (line_[i_] == '"') return quoted(value, problem);
    if (line_[i_] == '{') return braced(value, problem);
    return bare(value, problem);
  }

 private:
  static bool special(char c) { return c == '"' || c == '{' || c == '}'; }

  bool quoted(std::string& value, std::string& problem) {
    for (++i_; i_ < line_.size(); ++i_) {
      const char c = line_[i_];
      if (c == '"') {
        ++i_;
        return endsToken(problem);
      }
      // A backslash escapes only a quote or another backslash and is otherwise kept, so "C:\dir"
      // comes through unchanged. In "a\" the last quote is escaped, and the value counts as not
      // closed.
      if (c == '\\' && i_ + 1 < line_.size() && (line_[i_ + 1] == '"' || line_[i_ + 1] == '\\')) ++i_;
      value += line_[i_];
    }
    problem = "the quote is not closed on this line";
    return false;
  }

  // The words between braces, comma separated as the knob's script takes a list.
  bool braced(std::string& value, std::string& problem) {
    std::vector<std::string> words;
    for (++i_; i_ < line_.size();) {
      if (isSpace(line_[i_])) {
        ++i_;
        continue;
      }
      if (line_[i_] == '}') {
        ++i_;
        for (const std::string& w : words) value += (value.empty() ? "" : ",") + w;
        return endsToken(problem);
      }
      std::string word;
      // The word starts on neither a space nor '}', so bare() either advances the cursor or fails,
      // and the loop ends. `{10 50}` gives "10,50", `{}` an empty value.
      if (!bare(word, problem, '}')) return false;
      words.push_back(word);
    }
    problem = "the brace is not closed on this line";
    return false;
  }

  // With the default `closing` only a space or the line's end finishes the value: lineProblem has
  // already refused lines with a NUL, which would match it.
  bool bare(std::string& value, std::string& problem, char closing = '\0') {
    const std::size_t start = i_;
    while (i_ < line_.size() && !isSpace(line_[i_]) && line_[i_] != closing) {
      if (special(line_[i_])) {
        problem = std::string("unexpected '") + line_[i_] + "' in a value (quote a value that holds it)";
        return false;
      }
      ++i_;
    }
    value = line_.substr(start, i_ - start);
    return true;
  }

  bool endsToken(std::string& problem) {
    if (i_ == line_.size() || isSpace(line_[i_])) return true;
    problem = "expected a space after the value";
    return false;
  }

  const std::string& line_;
  std::size_t i_ = 0;
};

bool parseLine(const std::string& line, std::string& knob, std::string& value, std::string& problem) {
  LineReader reader(line);
  if (reader.atEnd()) return true;
  if (!reader.name(knob, problem)) return false;
  if (reader.atEnd()) {
    problem = "knob " + excerpt(knob) + " has no value";
    return false;
  }
  if (!reader.value(value, problem)) return false;
  if (reader.atEnd()) return true;
  problem = "more than one value for " + excerpt(knob) + " (quote a value with spaces, brace a list)";
  return false;
}

// The next line of `text` from `start`, ended by \n, \r\n or a lone \r.
std::string_view nextLine(std::string_view text, std::size_t& start) {
  const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  const std::string_view line = text.substr(start, end - start);
  // For "a\r\nb" `end` is 1 and `start` becomes 3, so the pair ends one line, not two. Without a
  // line end `start` becomes the size plus 1, which ends the loop in parseSettings.
  start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  return line;
}

std::string lineProblem(std::string_view line) {
  if (line.size() > kMostLineBytes)
    return "the line is " + std::to_string(line.size()) + " bytes long, more than the " +
           std::to_string(kMostLineBytes) + " a settings line may hold";
  if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
    return "a NUL byte at column " + std::to_string(nul + 1) + " (a settings file is text)";
  return {};
}

// Written bare, an empty value would read back as missing and a leading '#' as a comment; spaces
// would split the value, and quotes or braces would be refused.
bool needsQuotes(const std::string& text) {
  if (text.empty()) return true;
  for (char c : text)
    if (isSpace(c) || c == '#' || c == '"' || c == '{' || c == '}' || c == '\\') return true;
  return false;
}

std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string braced(const std::string& commaList) {
  std::string words;
  for (char c : commaList) words += c == ',' ? ' ' : c;
  return "{" + words + "}";
}

}  // namespace

bool parseSettings(const std::string& text, const std::string& source, std::vector<KnobAssignment>& assignments,
                   std::string& problem) {
  // Some editors start a UTF-8 file with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Left in, these three bytes would become part of the first knob's name.
  std::size_t start = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  for (int number = 1; start < text.size(); ++number) {
    const std::string line(nextLine(text, start));
    std::string knob, value, why = lineProblem(line);
    const std::string origin = source + ":" + std::to_string(number);
    if (!why.empty() || !parseLine(line, knob, value, why)) {
      problem = origin + ": " + why;
      return false;
    }
    if (!knob.empty()) assignments.push_back(KnobAssignment{knob, value, origin});
  }
  return true;
}

SettingsFileResult readSettingsFile(const std::string& path) {
  SettingsFileResult result;
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  // One byte over the limit, so a file that is too large shows itself without being read to its
  // end.
  std::string text(kMostFileBytes + 1, '\0');
  if (in && !std::filesystem::is_directory(path, ec)) {
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Reading a file shorter than the buffer sets both eof and fail, so a failed stream counts as
  // unreadable only without eof. A file that did not open has fail alone.
  if (in.bad() || (!in && !in.eof()) || std::filesystem::is_directory(path, ec)) {
    result.problem = "cannot read the settings file '" + path + "'" +
                     (std::filesystem::exists(path, ec) ? "" : ": no such file");
    result.unreadable = true;
    return result;
  }
  if (text.size() > kMostFileBytes) {
    result.problem = "'" + path + "' is larger than " + std::to_string(kMostFileBytes >> 20) +
                     " MiB: not a settings file";
    return result;
  }
  parseSettings(text, path, result.assignments, result.problem);
  return result;
}

SettingsFileResult readSettingsFiles(const std::vector<std::string>& paths) {
  SettingsFileResult all;
  for (const std::string& path : paths) {
    SettingsFileResult file = readSettingsFile(path);
    all.assignments.insert(all.assignments.end(), file.assignments.begin(), file.assignments.end());
    if (!file.problem.empty()) {
      all.problem = std::move(file.problem);
      all.unreadable = file.unreadable;
      break;
    }
  }
  return all;
}

SettingsFileResult readRecordedSettings(const std::string& path) {
  SettingsFileResult result;
  auto in = openImageFile(path, result.problem);
  if (!in) {
    result.unreadable = true;
    return result;
  }
  // Only the first part's header is looked at. The line numbers in origins and messages count
  // within the recorded text.
  const std::optional<std::string> text = in->header().parts.front().attributes.text(kSettingsAttribute);
  if (!text)
    result.problem = "'" + path + "' records no settings (it has no " + kSettingsAttribute + " attribute)";
  else
    parseSettings(*text, path, result.assignments, result.problem);
  return result;
}

std::string settingsValue(const Knob& knob) {
  const std::string script = knob.to_script();
  // The storage decides, not the comma alone: a text knob holding `a,b` is written bare, while a
  // float knob with several values is braced.
  const bool list = knob.storage() == FloatPtr ? knob.valueCount() > 1
                                               : knob.storage() == ChannelSetPtr && script.find(',') != std::string::npos;
  if (list) return braced(script);
  return needsQuotes(script) ? quoted(script) : script;
}

std::string settingsText(Op& op) {
  std::string text = std::string("# ") + op.Class() + " knobs, a line each: name value\n";
  for (const Knob& k : op.knobList()) {
    // Tabs are tested first, so they become comment lines whatever their storage; other knobs
    // without storage are left out.
    if (k.type() == TAB_KNOB)
      text += "\n# " + k.label() + "\n";
    else if (k.storage() != NoStore)
      text += k.name() + " " + settingsValue(k) + "\n";
  }
  return text;
}

}  // namespace sorvel
