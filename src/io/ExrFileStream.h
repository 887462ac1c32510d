#pragma once

#include <OpenEXR/ImfIO.h>

#include <cstdint>
#include <string>

#include "io/AtomicImageFile.h"

namespace sorvel {

// OpenEXR's output into a checked file: a failed write throws, as OpenEXR's
// own streams do, and stays recorded in the sink for the writes OpenEXR
// makes from its destructors, where it swallows what is thrown.
class ExrFileStream final : public Imf::OStream {
 public:
  // `name` is the file messages name.
  ExrFileStream(FileSink& sink, const std::string& name) : Imf::OStream(name.c_str()), sink_(sink) {}
  void write(const char c[], int n) override;
  std::uint64_t tellp() override { return sink_.position(); }
  void seekp(std::uint64_t position) override;

 private:
  FileSink& sink_;
};

}  // namespace sorvel
