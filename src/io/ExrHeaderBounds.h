#pragma once

#include <string>

namespace sorvel {

// Checks an EXR file's headers against the file's size before the EXR
// library reads them: it sizes what it allocates by what the header claims
// (an attribute of gigabytes, a table of offsets for a data window of
// 100 000 x 100 000 pixels) even when the file holds a few bytes. Empty when
// the claims fit in the file or it is no EXR; otherwise a message naming the
// file and the claim that cannot be.
std::string exrHeaderProblem(const std::string& path);

}  // namespace sorvel
