#include "FuzzFile.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "render/RenderDriver.h"

std::string writeFuzzFile(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    const std::filesystem::path shm("/dev/shm");
    const auto folder = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    // EXRs are told by their contents; the image library module, which
    // reads the rest, looks at the extension first.
    return (folder / ("sorvel-fuzz-" + std::to_string(getpid()) + ".exr")).string();
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  return path;
}

// One thread: the fuzzer runs one process per core.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sorvel::useThreads(1);
  return 0;
}
