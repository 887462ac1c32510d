#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The readers take a path: each input is written to one file of this
// process, in memory-backed /dev/shm when there is one. Linking this also
// keeps the process to one thread.
std::string writeFuzzFile(const std::uint8_t* data, std::size_t size);
