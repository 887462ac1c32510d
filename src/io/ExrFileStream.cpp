/*
 * Passes OpenEXR's writes and seeks to the sink, turning a false return into an IoExc that carries
 * the sink's error.
 */
#include "io/ExrFileStream.h"

#include <OpenEXR/IexBaseExc.h>

namespace sorvel {

void ExrFileStream::write(const char c[], int n) {
  if (!sink_.write(c, static_cast<std::size_t>(n))) throw Iex::IoExc(sink_.error());
}

void ExrFileStream::seekp(std::uint64_t position) {
  if (!sink_.seek(position)) throw Iex::IoExc(sink_.error());
}

}  // namespace sorvel
