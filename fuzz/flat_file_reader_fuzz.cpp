/*
 * Puts the fuzzer's bytes on disk and runs the flat reader on them.
 */
#include "FuzzFile.h"
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzinputs::readFlatFile(writeFuzzFile(data, size));
  return 0;
}
