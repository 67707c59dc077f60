// libFuzzer target of the libtiff path of the TIFF reader: any bytes through the choice
// of reader and the decoder, rows taken by the reduction as a conversion takes them.
// Every input must end in a picture or a problem, within bounded memory; a directory read
// plainly in place without libtiff must be one libtiff's reading also leaves in place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.hpp"
#include "readers/tiff_library.hpp"
#include "readers/tiff_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalmosa::MemorySource source(data, size);
  for (bool keep : {false, true})
    if (kalmosa::plainly_in_place(source, keep) && !kalmosa::libtiff_reads_in_place(source, keep)) std::abort();
  if (kalmosa::tiff_reads_in_place(source, false)) return 0;
  // Every size, also those a conversion refuses before decoding.
  kalmosa::fuzzing::decode_bytes(data, size, kalmosa::decode_tiff_library, {}, false);
  return 0;
}
