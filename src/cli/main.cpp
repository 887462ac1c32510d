#include <CLI/CLI.hpp>

#include <exception>
#include <thread>

#include "cli/Commands.h"
#include "cli/RenderFileOptions.h"
#include "io/ExrWriter.h"

namespace {

using sorvel::DemoCommandOptions;
using sorvel::RenderCommandOptions;

unsigned allCores() { return std::max(1u, std::thread::hardware_concurrency()); }

void addRenderOptions(CLI::App& render, RenderCommandOptions& o) {
  sorvel::RenderSettings& s = o.settings;
  s.threads = allCores();
  render.add_option("--input", s.inputs.image, "Image to defocus, with its depth (input 0 \"Input\")");
  render.add_option("--kernel", s.inputs.kernel, "Aperture shape image (input 1 \"Kernel\")");
  render.add_option("--camera", o.camera, "Camera lens: focal=MM,haperture=MM,vaperture=MM,focus=DEPTH,fstop=N "
                                          "(input 2 \"Camera\")")
      ->delimiter(',');
  render.add_option("--deep", s.inputs.deep, "Deep image (input 3 \"Deep Input\")");
  render.add_option("--mattes", s.inputs.mattes, "Matte channels image (input 4 \"Mattes\")");
  render.add_option("--set", s.knobSettings, "Set a knob by its panel name: KNOB=VALUE (see `sorvel knobs`)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render.add_option("--channels", s.channels, "Channels to render, e.g. R,G,B,A (default: all of the input)")
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render.add_option("--threads", s.threads, "Threads to render on")->check(CLI::Range(1u, 4096u))->capture_default_str();
  render.add_option("-o,--output", s.output, "Output file: .exr, .tif, .png or .jpg")
      ->required()
      ->check(CLI::Validator([](const std::string& path) { return path.empty() ? "an output path is needed" : ""; },
                             "PATH"));
  render.add_option("--compression", s.compression, "EXR compression")
      ->check(CLI::IsMember(sorvel::exrCompressions()))
      ->capture_default_str();
  render.add_flag("--quiet", o.quiet, "No progress bar");
  render.add_flag("--stats", o.stats, "Print the time spent reading, opening, rendering rows and writing");
}

void addDemoOptions(CLI::App& demo, DemoCommandOptions& o) {
  o.threads = allCores();
  demo.add_option("DIR", o.directory, "Folder for the demo's files")->capture_default_str();
  demo.add_option("--width", o.width, "Scene width in pixels")->check(CLI::Range(16, 16384))->capture_default_str();
  demo.add_option("--height", o.height, "Scene height in pixels")->check(CLI::Range(16, 16384))->capture_default_str();
  demo.add_option("--threads", o.threads, "Threads to render on")->check(CLI::Range(1u, 4096u))->capture_default_str();
  demo.add_flag("--quiet", o.quiet, "Print nothing but errors");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"sorvel: depth-of-field defocus of images with a depth channel"};
  app.require_subcommand(1);
  RenderCommandOptions renderOptions;
  DemoCommandOptions demoOptions;
  CLI::App* render = app.add_subcommand("render", "Render one frame through the ztSorvel node");
  CLI::App* knobs = app.add_subcommand("knobs", "List the node's knobs: name, kind, default, range, tooltip");
  CLI::App* demo = app.add_subcommand("demo", "Make the built-in demo scene and render it");
  sorvel::InfoCommandOptions infoOptions;
  CLI::App* info = sorvel::addInfoCommand(app, infoOptions);
  addRenderOptions(*render, renderOptions);
  sorvel::addRenderFileOptions(*render, renderOptions);
  addDemoOptions(*demo, demoOptions);
  try {
    app.parse(argc, argv);
    if (*render) return sorvel::runRenderCommand(renderOptions);
    if (*knobs) return sorvel::runKnobsCommand();
    if (*info) return sorvel::runInfoCommand(infoOptions);
    return sorvel::runDemoCommand(demoOptions);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    return sorvel::reportError(e.what());
  }
}
