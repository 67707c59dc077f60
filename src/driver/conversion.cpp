/*
 * Allocates one conversion's work buffers at construction and shuts its screen down at
 * destruction.
 */
#include "driver/conversion.hpp"

namespace kalmosa {

// pack_work has 16-bit entries, so 32761 of them take the same 65522 bytes.
Conversion::Conversion(Console& console_, const Environment& environment)
    : console(console_),
      env(environment),
      raster_buffer(kHeapBufferBytes),
      pk_output_buffer(kHeapBufferBytes),
      pack_work(kHeapBufferBytes / 2),
      half_diff(511),
      correction(511),
      scaled_sample(256),
      font_temp_buffer(kHeapBufferBytes) {}

// The body runs before any member is destroyed.
Conversion::~Conversion() { shut_down_screen(*this); }

}  // namespace kalmosa
