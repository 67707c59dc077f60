// A decoder's scratch file: unnamed, in the run's temporary folder, gone with its last
// descriptor however the run ends. The interlaced PNG passes and the turned pictures wait
// in one, so that a picture of any size passes through a few fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kalmosa {

// An unnamed file in `folder`; the system's temporary folder where `folder` is empty or
// takes no unnamed file. nullptr when neither can be made.
std::FILE* open_scratch_file(const std::string& folder);

// All `n` bytes at the end of what has been written so far; false when they could not be.
bool write_scratch(std::FILE* file, const std::uint8_t* bytes, std::size_t n);

// All `n` bytes at `offset`; false when they could not be read.
bool read_scratch(std::FILE* file, std::uint64_t offset, std::uint8_t* dest, std::size_t n);

}  // namespace kalmosa
