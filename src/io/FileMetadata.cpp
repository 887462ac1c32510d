/*
 * Keeps attributes in a plain list searched by name, each value an immutable object that copies of
 * the list share.
 */
#include "io/FileMetadata.h"

#include <algorithm>

#include <OpenEXR/ImfStringAttribute.h>

namespace sorvel {

void FileMetadata::set(const std::string& name, const Imf::Attribute& value) {
  std::shared_ptr<const Imf::Attribute> copy(value.copy());
  // Replacing swaps the entry's pointer and keeps its place in the order; other lists sharing the
  // old value are unaffected.
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
  if (same != entries_.end())
    same->value = std::move(copy);
  else
    entries_.push_back(Entry{name, std::move(copy)});
}

void FileMetadata::setString(const std::string& name, const std::string& value) {
  set(name, Imf::StringAttribute(value));
}

// set keeps names unique, so at most one entry can match.
std::optional<std::string> FileMetadata::text(const std::string& name) const {
  for (const Entry& e : entries_)
    if (e.name == name)
      if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(e.value.get())) return s->value();
  return std::nullopt;
}

}  // namespace sorvel
