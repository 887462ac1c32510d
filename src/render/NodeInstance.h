#pragma once

#include <memory>
#include <string>

#include "host/Iop.h"
#include "node/ztSorvel.h"

namespace sorvel {

// A ztSorvel node made through the host's registry, with the host's handle
// it is built on.
class NodeInstance {
 public:
  // Null node (and `problem` set) when the registry has no ztSorvel.
  static std::unique_ptr<NodeInstance> make(std::string& problem);

  DD::Image::Iop& op() { return *op_; }
  ztSorvel& node() { return *op_; }

 private:
  NodeInstance() = default;
  DD::Image::Node handle_{"ztSorvel1"};
  std::unique_ptr<ztSorvel> op_;
};

}  // namespace sorvel
