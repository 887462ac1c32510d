#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "render/RenderJob.h"

namespace sorvel::python {

// What render_file takes besides the knobs: the job's settings, and how the
// frames are chosen and run.
struct FileRenderCall {
  RenderSettings settings;
  std::vector<std::string> settingsFiles;  // applied in order before the knobs
  std::string settingsFrom;                // an image whose recorded settings come first
  std::string frames;                      // a frame list; empty: one frame, no patterns
  std::string skipMissing;  // "warn" or "fail" leave frames without their inputs out; empty: none may lack them
  unsigned framesInFlight = 0;  // 0: as memory permits
  bool quiet = false;           // no warnings
};

// Python's names for the render's options, in messages.
OptionNames pythonOptionNames();

// The keyword arguments render_file takes as options, each read into `call`
// (None leaves an option at its default); every other keyword is a knob.
// Raises TypeError or ValueError naming the argument whose value does not
// fit.
void readFileOptions(const pybind11::kwargs& arguments, FileRenderCall& call);

// A keyword argument that is an option, not a knob, and the Python type it
// takes as the package's stub writes it.
struct KeywordOption {
  std::string keyword;
  std::string type;
};
std::vector<KeywordOption> fileKeywordOptions();
// The keywords alone.
std::vector<std::string> keywordsOf(const std::vector<KeywordOption>& options);

}  // namespace sorvel::python
