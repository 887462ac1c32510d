#include "io_test_files.h"

#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

namespace iotest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<int> serial{0};
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string("sorvel-") + (test ? test->name() : "test") + "-" +
                           std::to_string(::getpid()) + "-" + std::to_string(serial++);
  path_ = fs::temp_directory_path() / name;
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void writeFlatExr(const std::string& path, const std::vector<std::string>& channels, FileWindow display,
                  FileWindow data, const FileValue& value) {
  OIIO::ImageSpec spec(data.width, data.height, static_cast<int>(channels.size()), OIIO::TypeDesc::FLOAT);
  spec.x = data.x;
  spec.y = data.y;
  spec.full_x = display.x;
  spec.full_y = display.y;
  spec.full_width = display.width;
  spec.full_height = display.height;
  spec.channelnames = channels;
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  std::vector<float> pixels;
  for (int j = 0; j < data.height; ++j)
    for (int i = 0; i < data.width; ++i)
      for (std::size_t c = 0; c < channels.size(); ++c) pixels.push_back(value(static_cast<int>(c), data.x + i, data.y + j));
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
  ASSERT_TRUE(out->close());
}

void writeDeepExr(const std::string& path, const std::vector<std::string>& channels, int width, int height,
                  const DeepFileSamples& samples, bool tiled, std::pair<int, int> origin,
                  const std::string& compression) {
  OIIO::ImageSpec spec(width, height, static_cast<int>(channels.size()), OIIO::TypeDesc::FLOAT);
  spec.x = spec.full_x = origin.first;
  spec.y = spec.full_y = origin.second;
  spec.channelnames = channels;
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  spec.deep = true;
  if (!compression.empty()) spec.attribute("compression", compression);
  if (tiled) {
    spec.tile_width = 16;
    spec.tile_height = 16;
  }
  OIIO::DeepData deep;
  deep.init(spec);
  std::vector<std::vector<std::vector<float>>> all;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      all.push_back(samples(x, y));
      deep.set_samples(static_cast<std::int64_t>(all.size() - 1), static_cast<int>(all.back().size()));
    }
  for (std::size_t p = 0; p < all.size(); ++p)
    for (std::size_t s = 0; s < all[p].size(); ++s)
      for (std::size_t c = 0; c < channels.size(); ++c)
        deep.set_deep_value(static_cast<std::int64_t>(p), static_cast<int>(c), static_cast<int>(s), all[p][s][c]);
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_deep_image(deep)) << out->geterror();
  ASSERT_TRUE(out->close());
}

std::vector<float> pixels(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return {};
  const OIIO::ImageSpec& spec = in->spec();
  std::vector<float> values(static_cast<std::size_t>(spec.image_pixels()) * spec.nchannels);
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, values.data())) return {};
  return values;
}

void writeTruncatedCopy(const std::string& source, const std::string& target, std::size_t bytes) {
  std::ifstream in(source, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  content.resize(std::min(bytes, content.size()));
  std::ofstream(target, std::ios::binary) << content;
}

void writeScrambledCopy(const std::string& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = content.size() / 2; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
  std::ofstream(target, std::ios::binary) << content;
}

std::size_t fileSize(const std::string& path) { return static_cast<std::size_t>(fs::file_size(path)); }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CommandResult runSorvel(const std::string& arguments) { return runProgram(SORVEL_BINARY, arguments); }

CommandResult runProgram(const std::string& program, const std::string& arguments) {
  TempFolder capture;
  const std::string out = capture.file("out.txt"), err = capture.file("err.txt");
  const std::string command = program + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return CommandResult{status, contentOf(out), contentOf(err)};
}

std::string realData(const std::string& relative) {
  const fs::path path = fs::path(SORVEL_REAL_DATA) / relative;
  return fs::exists(path) ? path.string() : std::string();
}

}  // namespace iotest
