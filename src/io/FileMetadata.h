#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <OpenEXR/ImfAttribute.h>

namespace sorvel {

// A file's attributes by their EXR names and types, in the order they were
// set; carried from an input to the frames made from it.
class FileMetadata {
 public:
  struct Entry {
    std::string name;
    std::shared_ptr<const Imf::Attribute> value;
  };

  // Sets (or replaces) attribute `name` to a copy of `value`.
  void set(const std::string& name, const Imf::Attribute& value);
  void setString(const std::string& name, const std::string& value);

  // The text of string attribute `name`; none when absent or of another type.
  std::optional<std::string> text(const std::string& name) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace sorvel
