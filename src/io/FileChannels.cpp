/*
 * Gives a file's channel names their host channels in two passes: the first registers unknown
 * names in sorted order, the second looks up all names in file order and weeds out repeats.
 */
#include "io/FileChannels.h"

#include <algorithm>

#include "host/ChannelSet.h"

namespace sorvel {

using namespace DD::Image;

std::vector<Channel> mapFileChannels(const std::vector<std::string>& names, bool deep,
                                     std::vector<std::string>* ignored) {
  // Known names resolve without registering; the rest register sorted.
  std::vector<std::string> extra;
  for (const std::string& name : names)
    if (findChannel(name, deep) == Chan_Black) extra.push_back(name);
  std::sort(extra.begin(), extra.end());
  for (const std::string& name : extra) getChannel(name, deep);

  std::vector<Channel> channels;
  ChannelSet taken;
  for (const std::string& name : names) {
    Channel z = getChannel(name, deep);
    // If R comes first and its rgba.* spelling follows, the second becomes Chan_Black. It still
    // gets an entry, so results line up with `names`. Chan_Black itself never counts as a repeat.
    if (z != Chan_Black && taken.contains(z)) {
      if (ignored) ignored->push_back(name);
      z = Chan_Black;
    }
    taken += z;
    channels.push_back(z);
  }
  return channels;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

}  // namespace sorvel
