// Speed of a whole command around the defocus: the process start-up
// (`sorvel --version`, `sorvel knobs`, a render of an 8 x 8 frame, each a
// whole process) and the single frame's file I/O (reading the benchmark
// frame of ../shared/bench: 1920 x 1080, RGBA half + Z float, and writing it
// back zip-compressed with its channel types), on all cores.
// Goals: start-up at most 0.05 s; read and write at most 0.1 s each.
//
//   file_io [--frame FILE] [--repeat N]
//     FILE: another frame to read and write; N: runs per figure, the fastest
//     reported (5 by default)
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench_node.h"
#include "io/ExrWriter.h"
#include "io/ImageFileReader.h"
#include "io/ImageLibrary.h"
#include "render/RenderDriver.h"

namespace fs = std::filesystem;

namespace {

double fastest(int repeat, const std::function<void()>& work) {
  double best = bench::secondsOf(work);
  for (int i = 1; i < repeat; ++i) best = std::min(best, bench::secondsOf(work));
  return best;
}

void run(const std::string& arguments) {
  const std::string command = std::string(SORVEL_BINARY) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "file_io: '%s' failed\n", command.c_str());
    std::exit(1);
  }
}

std::string loadAverage() {
  std::string text;
  std::getline(std::ifstream("/proc/loadavg"), text);
  return text;
}

sorvel::PlanarImage readFrame(const std::string& path) {
  sorvel::ImageFileReader reader(path);
  reader.validate(true);
  reader.open();
  if (!reader.problem().empty()) {
    std::fprintf(stderr, "file_io: %s\n", reader.problem().c_str());
    std::exit(1);
  }
  return reader.image();
}

}  // namespace

int main(int argc, char** argv) {
  std::string frame = SORVEL_BENCH_FRAME;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--frame") == 0) frame = argv[i + 1];
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path scratch = fs::temp_directory_path() / ("sorvel-file-io-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::printf("load average: %s\n", loadAverage().c_str());

  sorvel::PlanarImage tiny(DD::Image::Format(8, 8), DD::Image::Box(0, 0, 8, 8));
  for (const char* name : {"R", "G", "B", "A", "Z"}) tiny.addPlane(DD::Image::getChannel(name, false), name);
  std::string problem;
  const std::string tinyPath = (scratch / "tiny.exr").string();
  if (!sorvel::writeExr(tinyPath, tiny, "zip", problem)) {
    std::fprintf(stderr, "file_io: %s\n", problem.c_str());
    return 1;
  }
  std::printf("%-40s %9s  goal\n", "start-up (whole process)", "s");
  std::printf("%-40s %9.4f  0.05\n", "sorvel --version", fastest(repeat, [] { run("--version"); }));
  std::printf("%-40s %9.4f  0.05\n", "sorvel knobs", fastest(repeat, [] { run("knobs"); }));
  std::printf("%-40s %9.4f  0.05\n", "sorvel render, 8 x 8 frame",
              fastest(repeat, [&] { run("render --quiet --input " + tinyPath + " -o " + (scratch / "o.exr").string()); }));

  if (!fs::exists(frame)) {
    std::printf("no frame at %s: file I/O not measured\n", frame.c_str());
    fs::remove_all(scratch);
    return 0;
  }
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  sorvel::useThreads(all);
  sorvel::PlanarImage image;
  const double read = fastest(repeat, [&] { image = readFrame(frame); });
  const std::string out = (scratch / "frame.exr").string();
  const double write = fastest(repeat, [&] {
    if (!sorvel::writeExr(out, image, "zip", problem)) {
      std::fprintf(stderr, "file_io: %s\n", problem.c_str());
      std::exit(1);
    }
  });
  std::printf("%-40s %9s  goal\n", ("single frame, " + std::to_string(all) + " threads").c_str(), "s");
  std::printf("%-40s %9.4f  0.10\n", "read", read);
  std::printf("%-40s %9.4f  0.10\n", "write (zip, types kept)", write);
  std::printf("image library module loaded: %s\n", sorvel::imageLibraryLoaded() ? "yes" : "no");
  fs::remove_all(scratch);
  return 0;
}
