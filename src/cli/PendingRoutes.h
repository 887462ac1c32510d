#pragma once

#include <string>

namespace sorvel {

// Why the node cannot yet render what it is set up for (an input kind whose
// route has not landed), or empty when it can. Rendering such a setup would
// write an image the node did not make.
std::string pendingRoute(bool deepInputConnected);

}  // namespace sorvel
