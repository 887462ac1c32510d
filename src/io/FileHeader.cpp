/*
 * Lists a part's channel names in file order and maps a stored type to the sample type kept in
 * memory.
 */
#include "io/FileHeader.h"

namespace sorvel {

std::vector<std::string> PartHeader::channelNames() const {
  std::vector<std::string> names;
  for (const FileChannel& c : channels) names.push_back(c.name);
  return names;
}

SampleType sampleTypeOf(const std::string& type) { return type == "half" ? SampleType::Half : SampleType::Float; }

}  // namespace sorvel
