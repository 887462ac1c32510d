/*
 * Builds the node from the host's registered description, on the handle the instance itself holds,
 * and hands it out only if it is of this program's own class.
 */
#include "render/NodeInstance.h"

namespace sorvel {

using namespace DD::Image;

std::unique_ptr<NodeInstance> NodeInstance::make(std::string& problem) {
  const Op::Description* description = Op::Description::find("ztSorvel");
  if (!description) {
    problem = "the ztSorvel node is not registered";
    return nullptr;
  }
  std::unique_ptr<NodeInstance> node(new NodeInstance);
  Op* op = description->constructor(&node->handle_);
  node->op_.reset(dynamic_cast<ztSorvel*>(op));
  // A failed cast leaves op_ empty, so nothing else would free the operator just constructed.
  if (!node->op_) {
    delete op;
    problem = "the registered ztSorvel is not this build's node";
    return nullptr;
  }
  return node;
}

}  // namespace sorvel
