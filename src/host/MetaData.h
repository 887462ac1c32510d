/*
 * Holds text values under text keys, in key order, for operators to hand out by reference.
 */
#pragma once

#include <map>
#include <string>

namespace DD::Image::MetaData {

// Key/value metadata passed down the operator tree.
class Bundle {
 public:
  bool empty() const { return values_.empty(); }
  std::size_t size() const { return values_.size(); }
  // Setting a key again replaces its value.
  void setData(const std::string& key, const std::string& value) { values_[key] = value; }
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace DD::Image::MetaData
