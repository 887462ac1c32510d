/*
 * Declares the command line, parses it and hands over to the function of the chosen subcommand,
 * whose result is the process's exit status. The options are bound by reference to variables in
 * main(), which the parser fills and the command functions then receive. Checks of a single value
 * mostly run while parsing; those that need several values or the files themselves wait for the
 * commands. Parse errors and exceptions thrown by a command are caught in main() and become exit
 * statuses too.
 */
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <cstdint>
#include <exception>

#include "cli/Commands.h"
#include "cli/RenderFileOptions.h"
#include "io/ExrWriter.h"
#include "render/ChangedKnobs.h"
#include "render/MemoryLimit.h"

namespace {

using sorvel::DemoCommandOptions;
using sorvel::RenderCommandOptions;

// Shown under the help of sorvel itself and of `render`. The numbers must stay in step with the
// kExit constants and with interruptedExitStatus().
constexpr const char* kFooter = R"(Exit status:
  0  done
  1  the node reported an error (e.g. "No input kernel connected!")
  2  bad arguments: the command line, a settings file, a knob name or value, a channel the input lacks
  3  a file could not be read or written (a missing input frame too)
  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM: the output is left as it was

Examples:
  sorvel render --input shot.####.exr --frames 1001-1100 --settings look.txt -o defocused.####.exr
  sorvel render --input plate.exr --set focalPlane=280 --set "outputType=Focus Matte" -o matte.exr
  sorvel render --input shot.%04d.exr --frames 1001-1100x10 -o check.%04d.exr
  sorvel knobs --settings > look.txt)";

constexpr const char* kThreadsHelp =
    "Threads to render on; 0: as many as the CPUs this process may run on (its affinity mask, its cgroup's CPU "
    "quota and SLURM_CPUS_PER_TASK, the smallest)";

void addRenderOptions(CLI::App& render, RenderCommandOptions& o) {
  sorvel::RenderSettings& s = o.settings;
  // Set before --threads is added: capture_default_str() there records the value of that moment as
  // the default the help shows.
  s.threads = 0;
  // Names handed to the render code for its messages, such as the one about skipped frames.
  // Designated initializers must follow the order of the members, and an option renamed below has
  // to be renamed here as well.
  s.optionNames = {.input = "--input",
                   .kernel = "--kernel",
                   .camera = "--camera",
                   .cameraFrom = "--camera-from",
                   .depth = "--depth",
                   .channels = "--channels",
                   .proxy = "--proxy",
                   .focusAt = "--focus-at",
                   .focusAtImage = "--focus-at-image",
                   .frames = "--frames",
                   .skipMissing = "--skip-missing",
                   .preview = "--preview",
                   .inputColourSpace = "--input-colorspace",
                   .outputColourSpace = "--output-colorspace",
                   .previewColourSpace = "--preview-colorspace",
                   .display = "--display",
                   .viewTransform = "--view-transform",
                   .knob = "--set"};
  render.add_option("--input", s.inputs.image, "Image to defocus, with its depth (input 0 \"Input\")");
  render.add_option("--kernel", s.inputs.kernel, "Aperture shape image (input 1 \"Kernel\")");
  // The delimiter cuts `focal=50,fstop=2.8` into two values, which parseCameraValues() reads
  // later.
  render.add_option("--camera", o.camera, "Camera lens: focal=MM,haperture=MM,vaperture=MM,focus=DEPTH,fstop=N "
                                          "(input 2 \"Camera\")")
      ->delimiter(',');
  render.add_option("--camera-from", s.inputs.cameraFrom,
                    "Camera lens as this image's header records it (focal length, sensor size, focus distance, "
                    "f-stop); the knobs give what it lacks")
      ->excludes("--camera");
  render.add_option("--deep", s.inputs.deep, "Deep image (input 3 \"Deep Input\")");
  render.add_option("--mattes", s.inputs.mattes, "Matte channels image (input 4 \"Mattes\")");
  // One value per --settings, so the option doesn't swallow the words after it. TakeAll keeps
  // repeats: `--settings a.txt --settings b.txt` hands over both, in that order.
  render.add_option("--settings", o.settingsFiles,
                    "Knob values from a file, a line each: name value (see `sorvel knobs --settings`); "
                    "read in order, before --set")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render.add_option("--set", s.knobSettings, "Set a knob by its panel name: KNOB=VALUE (see `sorvel knobs`)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render.add_option("--frames", o.frames,
                    "Frames to render: 1-100, 1-100x5 or 1-100:5 (every fifth), 100-1 (counting down), 1,5,10-20 "
                    "or \"1 5 10-20\". File names take the frame number where they hold #### or @@@@ (one digit "
                    "each), %04d or %d");
  // The braces give the value of the bare flag: --skip-missing stores `warn`, --skip-missing=fail
  // stores `fail`, and an empty string means that it was not given.
  render.add_flag("--skip-missing{warn}", o.skipMissing,
                  "Skip a frame whose input files are missing, with a warning; =fail: render the others, "
                  "then exit with status 3 so a farm marks the task failed")
      ->check(CLI::IsMember({"warn", "fail"}));
  render.add_option("--frames-in-flight", o.framesInFlight,
                    "Frames of a sequence held at once, the next read and the last written while one renders "
                    "(1: one at a time; default: as many as memory permits, at most 3)")
      ->check(CLI::Range(1u, 64u));
  // Commas and repeats both add up: `--channels R,G --channels B` gives three channels.
  render.add_option("--channels", s.channels, "Channels to render, e.g. R,G,B,A (default: all of the input)")
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render.add_option("--threads", s.threads, kThreadsHelp)->check(CLI::Range(0u, 4096u))->capture_default_str();
  render.add_option("--memory-limit", o.memoryLimit,
                    "Refuse a frame whose estimate needs more memory than this, e.g. 8G or 512M (the machine's "
                    "and the process's own limits hold as well)")
      ->check(CLI::Validator([](const std::string& text) {
        // Only the verdict counts here; applyMemoryLimit() in the render command parses the text
        // again for the bytes.
        std::uint64_t bytes = 0;
        return sorvel::parseMemorySize(text, bytes)
                   ? std::string()
                   : "'" + text + "' is no memory size: give bytes or a number with K, M, G or T, e.g. 8G or 512M";
      }, "SIZE"));
  // Only an empty path is refused while parsing; the extension is checked by
  // applyRenderFileOptions().
  render.add_option("-o,--output", s.output, "Output file: .exr, .tif, .png or .jpg")
      ->required()
      ->check(CLI::Validator([](const std::string& path) { return path.empty() ? "an output path is needed" : ""; },
                             "PATH"));
  render.add_option("--compression", s.compression, "EXR compression")
      ->check(CLI::IsMember(sorvel::exrCompressions()))
      ->capture_default_str();
  // No range check here, as what is allowed depends on --compression; applyRenderFileOptions()
  // checks the pair.
  render.add_option("--compression-level", s.compressionLevel,
                    "zip's and zips' level, 1 (fastest) to 9 (smallest); dwaa's and dwab's quality (default 45)");
  render.add_option("--tiles", s.tileSize, "Write a tiled EXR of square tiles this many pixels wide (e.g. 64)")
      ->check(CLI::Range(1, sorvel::kLargestTile));
  render.add_flag("--quiet", o.quiet, "Print errors only: no progress, summary or warnings (with --stats, its figures)");
  render.add_option("--report", o.report,
                    "Write a JSON record of the frames here once done: files, stage times, largest blur, warnings, "
                    "memory (schema in the README)");
  render.add_flag("--stats", o.stats, "Print the time spent reading, opening, rendering rows and writing");
  render.footer(kFooter);
}

void addDemoOptions(CLI::App& demo, DemoCommandOptions& o) {
  // Must come before capture_default_str() reads it for the help.
  o.threads = 0;
  demo.add_option("DIR", o.directory, "Folder for the demo's files")->capture_default_str();
  demo.add_option("--width", o.width, "Scene width in pixels")->check(CLI::Range(16, 16384))->capture_default_str();
  demo.add_option("--height", o.height, "Scene height in pixels")->check(CLI::Range(16, 16384))->capture_default_str();
  demo.add_option("--threads", o.threads, kThreadsHelp)->check(CLI::Range(0u, 4096u))->capture_default_str();
  demo.add_flag("--quiet", o.quiet, "Print nothing but errors");
  sorvel::addPreviewColourOptions(demo, o.previewColour);
}

}  // namespace

int main(int argc, char** argv) {
  // Big buffers (a block's accumulators, spread rows) come from the system and
  // go back to it when freed: with the allocator's sliding threshold each
  // thread's freed ones stay resident, beyond what the memory estimate counts.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  CLI::App app{"sorvel: depth-of-field defocus of images with a depth channel"};
  app.set_version_flag("--version", "sorvel " + sorvel::programVersion());
  // Exactly one subcommand must be given, which the dispatch below relies on: what isn't render,
  // knobs, frames or info is demo.
  app.require_subcommand(1);
  app.footer(kFooter);
  // Declared at this level because the options write into them through references during parse();
  // in a narrower scope those would dangle.
  RenderCommandOptions renderOptions;
  DemoCommandOptions demoOptions;
  bool knobsAsSettings = false, knobsAsJson = false;
  CLI::App* render = app.add_subcommand("render", "Render a frame or a frame sequence through the ztSorvel node");
  CLI::App* knobs = app.add_subcommand("knobs", "List the node's knobs: name, kind, default, range, tooltip");
  CLI::App* demo = app.add_subcommand("demo", "Make the built-in demo scene and render it");
  sorvel::InfoCommandOptions infoOptions;
  CLI::App* info = sorvel::addInfoCommand(app, infoOptions);
  addRenderOptions(*render, renderOptions);
  knobs->add_flag("--settings", knobsAsSettings, "Print every knob with its default as a settings file");
  // excludes() finds --settings by name, so that flag has to be added first.
  knobs->add_flag("--json", knobsAsJson, "Print the panel as JSON (schema in the README)")->excludes("--settings");
  sorvel::addRenderFileOptions(*render, renderOptions);
  addDemoOptions(*demo, demoOptions);
  std::string frameList;
  // 0 stands for no --chunk, with all frames on one line. The range check covers typed values
  // only, so a typed 0 is refused.
  int chunk = 0;
  CLI::App* frames = app.add_subcommand("frames", "Print the frames of a --frames list, a chunk of them a line "
                                                  "(for farm scripts)");
  frames->add_option("LIST", frameList, "Frames: 1-100, 1-100x5, 1-100:5, 100-1, 1,5,10-20, \"1 5 10-20\"")->required();
  frames->add_option("--chunk", chunk, "Frames a line (default: all)")->check(CLI::Range(1, 1000000));
  try {
    // parse() throws for --help and --version too, so those leave through the first handler below.
    app.parse(argc, argv);
    // A subcommand converts to true once it has been parsed.
    if (*render) return sorvel::runRenderCommand(renderOptions);
    if (*knobs)
      return sorvel::runKnobsCommand(knobsAsJson       ? sorvel::KnobsFormat::json
                                     : knobsAsSettings ? sorvel::KnobsFormat::settings
                                                       : sorvel::KnobsFormat::text);
    if (*frames) return sorvel::runFramesCommand(frameList, chunk);
    if (*info) return sorvel::runInfoCommand(infoOptions);
    return sorvel::runDemoCommand(demoOptions);
  } catch (const CLI::ParseError& e) {
    // Help and version are successes; every parse error is a bad argument,
    // whatever number the parser gives it.
    const int status = app.exit(e);
    return status == 0 ? sorvel::kExitDone : sorvel::kExitBadArguments;
  } catch (const std::exception& e) {
    // An exception that a command lets through, such as a failed allocation, ends here with the
    // status that reportError() has as its default.
    return sorvel::reportError(e.what());
  }
}
