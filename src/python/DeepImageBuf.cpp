#include "python/DeepImageBuf.h"

#include <vector>

#include "io/DeepImageOp.h"
#include "io/FileChannels.h"
#include "io/FileWindows.h"
#include "python/RenderErrors.h"

namespace sorvel::python {

using namespace DD::Image;

namespace {

// For each slot of a sample of `map`, the buffer channel it takes, -1 for none.
std::vector<int> bufferChannelsOf(const std::vector<Channel>& channelOfBuffer, const ChannelMap& map) {
  std::vector<int> slots(map.size(), -1);
  int front = -1;
  for (std::size_t c = 0; c < channelOfBuffer.size(); ++c) {
    const int slot = map.chanNo(channelOfBuffer[c]);
    if (slot < 0) continue;  // a name given twice
    slots[slot] = static_cast<int>(c);
    if (channelOfBuffer[c] == Chan_DeepFront) front = static_cast<int>(c);
  }
  int& back = slots[map.chanNo(Chan_DeepBack)];
  if (back < 0) back = front;
  return slots;
}

// Integer channels (object ids) keep their numbers instead of a 0..1 scaling.
float sampleValue(const OIIO::DeepData& samples, std::int64_t pixel, int channel, int sample) {
  if (samples.channeltype(channel) == OIIO::TypeDesc::UINT32)
    return static_cast<float>(samples.deep_value_uint(pixel, channel, sample));
  return samples.deep_value(pixel, channel, sample);
}

FileWindows windowsOf(const OIIO::ImageSpec& spec) {
  return {FileRect{spec.full_x, spec.full_y, spec.full_width, spec.full_height},
          FileRect{spec.x, spec.y, spec.width, spec.height}};
}

DeepPlane planeOf(const OIIO::ImageSpec& spec, const OIIO::DeepData& samples, const std::vector<Channel>& channels) {
  ChannelSet set{Chan_DeepFront, Chan_DeepBack};
  for (Channel z : channels) set += z;
  const FileWindows windows = windowsOf(spec);
  const Box box = hostBox(windows);
  DeepPlane plane(box, set);
  const std::vector<int> slots = bufferChannelsOf(channels, plane.channelMap());
  DeepOutPixel values;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const std::int64_t pixel =
          static_cast<std::int64_t>(fileRow(windows, y) - spec.y) * spec.width + (fileColumn(windows, x) - spec.x);
      values.clear();
      for (int s = 0; s < static_cast<int>(samples.samples(pixel)); ++s)
        for (int c : slots) values.push_back(c < 0 ? 0.0f : sampleValue(samples, pixel, c, s));
      plane.addPixel(values);
    }
  plane.finish();
  return plane;
}

}  // namespace

std::unique_ptr<DeepOp> deepOpOf(OIIO::ImageBuf& buffer, const std::string& argument) {
  if (!buffer.read()) throw BadValue(argument + ": the ImageBuf cannot be read: " + buffer.geterror());
  const OIIO::ImageSpec& spec = buffer.spec();
  const OIIO::DeepData* samples = buffer.deepdata();
  if (!spec.deep || !samples) throw BadValue(argument + ": the ImageBuf holds a flat image; a deep image is needed");
  const std::vector<Channel> channels = mapFileChannels(spec.channelnames, true);
  bool hasFront = false;
  for (Channel z : channels) hasFront = hasFront || z == Chan_DeepFront;
  if (!hasFront)
    throw BadValue(argument + ": the ImageBuf has no depth channel Z (its channels: " +
                   joinNames(spec.channelnames) + ")");
  return std::make_unique<DeepImageOp>(hostFormat(windowsOf(spec)), planeOf(spec, *samples, channels));
}

}  // namespace sorvel::python
