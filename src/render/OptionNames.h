#pragma once

#include <string>

namespace sorvel {

// How a front end names the render's options in messages, each as its users
// write it: the command's flags ("--channels") or the Python module's
// keyword arguments ("channels"). The render and file layers word no option
// of their own, so an error raised from Python names Python's argument.
struct OptionNames {
  std::string input;
  std::string kernel;
  std::string camera;
  std::string cameraFrom;
  std::string depth;
  std::string channels;
  std::string proxy;
  std::string focusAt;       // host coordinates
  std::string focusAtImage;  // the file's own
  std::string frames;
  std::string skipMissing;  // as it is turned on ("--skip-missing", "skip_missing=True")
  std::string preview;
  std::string inputColourSpace;
  std::string outputColourSpace;
  std::string previewColourSpace;
  std::string display;
  std::string viewTransform;
  // What precedes a knob's "NAME=VALUE" where it came from ("--set"); empty
  // where the assignment speaks for itself.
  std::string knob;
};

// "NAME TEXT", or either alone when the other is empty.
inline std::string namedByOption(const std::string& name, const std::string& text) {
  if (name.empty() || text.empty()) return name + text;
  return name + " " + text;
}

}  // namespace sorvel
