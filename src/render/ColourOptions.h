#pragma once

#include <string>
#include <vector>

#include "io/ImageLibrary.h"
#include "render/OptionNames.h"

namespace sorvel {

// The colour of files other than EXR, in the colour configuration ($OCIO's,
// else the built-in sRGB one). EXRs hold scene-linear colour and are read
// and written as stored.
struct ColourOptions {
  std::string input;     // input 0's colour space; empty: as its metadata says (8-bit PNG: sRGB)
  std::string output;    // the output's; empty: input 0's when it was encoded, else its format's
  ColourTarget preview;  // the preview's display and view, or its colour space
};

// The files a render reads and writes, as far as colour goes.
struct ColourFiles {
  std::string input;             // input 0; empty: none
  std::string inputColourSpace;  // what input 0 was read from, once its header is read; empty: as stored
  std::string output, preview;   // empty: not written
};

// The colour space a non-EXR output is encoded in: the one chosen, else
// input 0's when it was encoded, else empty (the format's own).
std::string outputColourSpace(const ColourOptions& colour, const ColourFiles& files);

// Why the colour named for the files cannot be used (a colour space,
// display or view the configuration lacks, or both a preview colour space
// and a display or view); empty when it can. Loads the image library only
// when a preview or an option calls for colour management.
std::string colourProblem(const ColourOptions& colour, const ColourFiles& files, const OptionNames& names);
// Once input 0's header is read: why an output that is no EXR cannot be
// encoded in its format's colour space when nothing else chooses one.
std::string outputColourProblem(const ColourOptions& colour, const ColourFiles& files);

// The colour options that do nothing for the files: an input or output
// colour space for an EXR, a display or view without a preview.
std::vector<std::string> unusedColourOptions(const ColourOptions& colour, const ColourFiles& files,
                                             const OptionNames& names);

}  // namespace sorvel
