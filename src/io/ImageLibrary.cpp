/*
 * Loads the image library's module with dlopen when it is first asked for and gives the same
 * pointer to later callers. The pointer and the thread count are shared: the mutex covers loading
 * and changes of the count, so a count set earlier is applied by load() and a later one goes
 * straight to the library. A failed load leaves the pointer null, so the next call tries again.
 */
#include "io/ImageLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace sorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModuleName = "sorvel-image-library.so";

std::mutex loading;
std::atomic<ImageLibrary*> loaded{nullptr};
std::atomic<int> threads{0};

// The folder of the program or shared library this code was linked into.
fs::path ownFolder() {
  Dl_info info{};
  // Looks up which loaded file holds the address of imageLibrary, a function of this very code.
  if (dladdr(reinterpret_cast<void*>(&imageLibrary), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  const fs::path own = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path(info.dli_fname).parent_path() : own.parent_path();
}

ImageLibrary* load(std::string& problem) {
  const fs::path folder = ownFolder();
  const fs::path candidates[] = {folder / kModuleName, folder.parent_path() / kModuleName};
  std::error_code ec;
  const fs::path* found = nullptr;
  for (const fs::path& candidate : candidates)
    if (!found && fs::exists(candidate, ec)) found = &candidate;
  if (!found) {
    problem = "the image library module '" + candidates[0].string() + "' is missing (nor is it at '" +
              candidates[1].string() + "'); it reads and writes every format but EXR";
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here, where they can be reported, instead of at a later
  // call.
  void* module = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto entry = module ? reinterpret_cast<ImageLibraryEntry>(dlsym(module, kImageLibraryEntry)) : nullptr;
  if (!entry) {
    const char* why = dlerror();
    problem = "cannot load the image library module '" + found->string() + "'" + (why ? std::string(": ") + why : "");
    return nullptr;
  }
  ImageLibrary* library = entry();
  if (threads > 0) library->useThreads(threads);
  return library;
}

}  // namespace

ImageLibrary* imageLibrary(std::string& problem) {
  if (ImageLibrary* library = loaded.load()) return library;
  std::lock_guard<std::mutex> lock(loading);
  // Checked again under the lock, since another thread may have finished loading while this one
  // waited.
  if (!loaded.load()) loaded = load(problem);
  return loaded.load();
}

bool imageLibraryLoaded() { return loaded.load() != nullptr; }

void setImageLibraryThreads(int count) {
  std::lock_guard<std::mutex> lock(loading);
  threads = count;
  if (ImageLibrary* library = loaded.load()) library->useThreads(count);
}

}  // namespace sorvel
