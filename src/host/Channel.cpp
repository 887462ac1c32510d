/*
 * Maps channel names to small numbers and back through one registry shared by the process. A
 * lookup tries the constant table first, then the registered names under a mutex. For an unknown
 * name getChannel adds an entry while findChannel answers Chan_Black. Entries are not erased, so a
 * number keeps its name once given.
 */
#include "host/Channel.h"

#include <map>
#include <mutex>
#include <vector>

namespace DD::Image {

namespace {

struct FixedName {
  const char* name;
  Channel channel;
};

// Standard names and the layer-qualified spellings readers commonly use.
constexpr FixedName kFixedNames[] = {
    {"R", Chan_Red},          {"G", Chan_Green},          {"B", Chan_Blue},
    {"A", Chan_Alpha},        {"Z", Chan_Z},              {"rgba.red", Chan_Red},
    {"rgba.green", Chan_Green}, {"rgba.blue", Chan_Blue}, {"rgba.alpha", Chan_Alpha},
    {"depth.Z", Chan_Z},      {"ZBack", Chan_DeepBack},   {"deep.front", Chan_DeepFront},
    {"deep.back", Chan_DeepBack},
};

class Registry {
 public:
  Channel find(const std::string& name, bool deep, bool create) {
    if (name.empty()) return Chan_Black;
    if (name == "none") return Chan_Black;
    for (const FixedName& f : kFixedNames) {
      // Both "Z" and "depth.Z" become the deep front when `deep` is set; the other names ignore
      // the flag.
      if (name == f.name) return (deep && f.channel == Chan_Z) ? Chan_DeepFront : f.channel;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byName_.find(name);
    if (it != byName_.end()) return it->second;
    if (!create) return Chan_Black;
    const int z = nextFree();
    // Tested before either map is written, so a full registry records nothing for the name.
    if (z >= kChannelCount) return Chan_Black;
    byName_[name] = static_cast<Channel>(z);
    names_[z] = name;
    return static_cast<Channel>(z);
  }

  std::string name(Channel z) {
    switch (z) {
      case Chan_Black: return "none";
      case Chan_Red: return "R";
      case Chan_Green: return "G";
      case Chan_Blue: return "B";
      case Chan_Alpha: return "A";
      case Chan_Z: return "Z";
      case Chan_DeepFront: return "deep.front";
      case Chan_DeepBack: return "deep.back";
      default: break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(z);
    return it != names_.end() ? it->second : "unnamed" + std::to_string(static_cast<int>(z));
  }

 private:
  // Scans from 6 past taken numbers and the deep pair: the first ten names get 6 to 15, the
  // eleventh 18. The caller must hold mutex_; a result of kChannelCount means full.
  int nextFree() {
    int z = 6;
    while (z < kChannelCount && (z == Chan_DeepFront || z == Chan_DeepBack || names_.count(z))) ++z;
    return z;
  }

  std::mutex mutex_;
  std::map<std::string, Channel> byName_;
  std::map<int, std::string> names_;
};

// Built on the first call, so static initialisers elsewhere can already look up channels.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

Channel getChannel(const std::string& name, bool deep) { return registry().find(name, deep, true); }
Channel findChannel(const std::string& name, bool deep) { return registry().find(name, deep, false); }
std::string getName(Channel z) { return registry().name(z); }

}  // namespace DD::Image
