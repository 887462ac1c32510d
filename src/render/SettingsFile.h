#pragma once

#include <string>
#include <vector>

#include "host/Op.h"
#include "render/KnobSettings.h"

namespace sorvel {

// Knob values in the way the host's scripts store a node's knobs: a line per
// knob, "name value"; a value holding spaces is quoted ("Focus Matte", with \"
// and \\ inside), a list is braced ({10 50}, {0.6 1 1}); '#' starts a comment
// at the start of a line or after a space. Values are handed on as the knob's
// script takes them (a braced list comma separated), so the knob, not this
// syntax, decides what a value means.

// The assignments of `text`, in order, each with its origin "source:line".
// False with a message "source:line: ..." at the first line that does not
// parse.
bool parseSettings(const std::string& text, const std::string& source, std::vector<KnobAssignment>& assignments,
                   std::string& problem);

// parseSettings of a file's contents. `unreadable` tells a file that could
// not be read from one that does not parse.
struct SettingsFileResult {
  std::vector<KnobAssignment> assignments;
  std::string problem;
  bool unreadable = false;
};
SettingsFileResult readSettingsFile(const std::string& path);
// The files' assignments one after the other, up to the first file at fault.
SettingsFileResult readSettingsFiles(const std::vector<std::string>& paths);
// The settings an image rendered by sorvel recorded in its header (a problem
// naming the file when it records none).
SettingsFileResult readRecordedSettings(const std::string& path);

// A knob's current value in that syntax.
std::string settingsValue(const DD::Image::Knob& knob);
// Every knob of the operator that holds a value, one line each with its
// current value, under comment lines naming the panel's tabs. Read back, it
// sets every knob to the value it has now.
std::string settingsText(DD::Image::Op& op);

}  // namespace sorvel
