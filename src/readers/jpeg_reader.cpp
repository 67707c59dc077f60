// The JPEG reader: libjpeg decodes baseline and progressive pictures straight to its own
// grey (the luminance), scaling by 1/2, 1/4 or 1/8 itself when that is the reduction a
// wide picture needs. CMYK pictures are refused, and every decoder warning is an error. A
// picture whose EXIF segment (APP1) says it is stored turned or mirrored is turned upright
// before it is reduced.
//
// libjpeg reports errors by a jump out of its own code; the two functions that may be
// jumped into hold nothing that needs destroying, and the decoder itself is destroyed by
// their caller.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/shared_library.hpp"
#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"
#include "readers/orientation.hpp"

namespace kalmosa {

namespace {

// libjpeg is opened when the first JPEG is read, not at start: no other picture needs it.
// The names follow the library's own, less their prefix.
struct JpegApi {
  decltype(&::jpeg_CreateDecompress) CreateDecompress;
  decltype(&::jpeg_destroy_decompress) destroy_decompress;
  decltype(&::jpeg_finish_decompress) finish_decompress;
  decltype(&::jpeg_has_multiple_scans) has_multiple_scans;
  decltype(&::jpeg_read_header) read_header;
  decltype(&::jpeg_read_scanlines) read_scanlines;
  decltype(&::jpeg_resync_to_restart) resync_to_restart;
  decltype(&::jpeg_save_markers) save_markers;
  decltype(&::jpeg_start_decompress) start_decompress;
  decltype(&::jpeg_std_error) std_error;
};

const JpegApi* libjpeg = nullptr;

// Loads libjpeg once, the one whose header this is built with (libjpeg.so.62 for the 6b
// interface); false, with the reason in `problem`, when it cannot be loaded.
bool load_jpeg(std::string& problem) {
  static const std::string name = "libjpeg.so." + std::to_string(JPEG_LIB_VERSION);
  auto resolve = [](SharedLibrary& library, JpegApi& api) {
    library.resolve(api.CreateDecompress, "jpeg_CreateDecompress");
    library.resolve(api.destroy_decompress, "jpeg_destroy_decompress");
    library.resolve(api.finish_decompress, "jpeg_finish_decompress");
    library.resolve(api.has_multiple_scans, "jpeg_has_multiple_scans");
    library.resolve(api.read_header, "jpeg_read_header");
    library.resolve(api.read_scanlines, "jpeg_read_scanlines");
    library.resolve(api.resync_to_restart, "jpeg_resync_to_restart");
    library.resolve(api.save_markers, "jpeg_save_markers");
    library.resolve(api.start_decompress, "jpeg_start_decompress");
    library.resolve(api.std_error, "jpeg_std_error");
  };
  libjpeg = load_once<JpegApi>(name.c_str(), resolve, problem);
  return libjpeg != nullptr;
}

constexpr std::size_t kInputChunk = 16384;
// The most the decoder may keep for itself; progressive pictures keep all their coefficients.
constexpr long kDecoderMemory = 256L << 20;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct JpegInput {
  jpeg_source_mgr manager;
  ByteSource* source;
  JOCTET bytes[kInputChunk];
};

void on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (level -1) end the decoding like errors; trace messages are not wanted.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) on_error(cinfo);
}

void init_source(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr cinfo) {
  auto* input = reinterpret_cast<JpegInput*>(cinfo->src);
  std::size_t got = input->source->read(input->bytes, kInputChunk);
  if (got == 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);  // an error here: the file ends early
    input->bytes[0] = 0xFF;
    input->bytes[1] = JPEG_EOI;
    got = 2;
  }
  input->manager.next_input_byte = input->bytes;
  input->manager.bytes_in_buffer = got;
  return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* manager = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(manager->bytes_in_buffer)) {
    count -= static_cast<long>(manager->bytes_in_buffer);
    fill_input(cinfo);
  }
  manager->next_input_byte += count;
  manager->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void term_source(j_decompress_ptr) {}

struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  JpegInput input;
};

// Reads the header, with the APP1 segments kept for their EXIF; false with errors.message
// set when the decoder gave up.
bool read_header(JpegDecoder& d) {
  if (setjmp(d.errors.jump) != 0) return false;
  libjpeg->save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
  libjpeg->read_header(&d.cinfo, TRUE);
  return true;
}

// The orientation the first EXIF segment gives, 0 without one.
std::uint8_t stored_orientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return exif_orientation(m->data, m->data_length);
  return 0;
}

using RowFn = void (*)(void* target, const std::uint8_t* row);

// Decodes the picture at 1/denominator to grey, one row at a time to `deliver`.
bool decode_rows(JpegDecoder& d, unsigned denominator, RowFn deliver, void* target) {
  if (setjmp(d.errors.jump) != 0) return false;
  d.cinfo.out_color_space = JCS_GRAYSCALE;
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = denominator;
  libjpeg->start_decompress(&d.cinfo);
  JSAMPARRAY row = (*d.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.cinfo), JPOOL_IMAGE,
                                                d.cinfo.output_width, 1);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    libjpeg->read_scanlines(&d.cinfo, row, 1);
    deliver(target, row[0]);
  }
  libjpeg->finish_decompress(&d.cinfo);
  return true;
}

void push_row(void* target, const std::uint8_t* row) { static_cast<UprightPicture*>(target)->push(row); }

// The refusal of a valid picture whose decoding needs more memory than the decoder may
// take (`needed` bytes, 0 when not known).
std::string too_large(std::uint64_t needed) {
  std::string problem = "the JPEG picture is too large for this reader";
  if (needed != 0) problem += " (needs about " + std::to_string((needed + (1u << 20) - 1) >> 20) + " MB)";
  return problem + "; save it as a baseline (not progressive) JPEG or as PNG, or make it smaller";
}

struct DecoderGuard {
  JpegDecoder& d;
  ~DecoderGuard() { libjpeg->destroy_decompress(&d.cinfo); }
};

// The picture read whole, or the problem with the file.
std::string read_jpeg(ByteSource& source, PictureTarget& target) {
  std::string missing;
  if (!load_jpeg(missing)) return "reading it needs libjpeg, which cannot be loaded (" + missing + ")";
  auto d = std::make_unique<JpegDecoder>();
  d->cinfo.err = libjpeg->std_error(&d->errors.manager);
  d->errors.manager.error_exit = on_error;
  d->errors.manager.emit_message = on_message;
  libjpeg->CreateDecompress(&d->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  DecoderGuard guard{*d};
  d->cinfo.mem->max_memory_to_use = kDecoderMemory;
  d->input.source = &source;
  d->input.manager.init_source = init_source;
  d->input.manager.fill_input_buffer = fill_input;
  d->input.manager.skip_input_data = skip_input;
  d->input.manager.resync_to_restart = libjpeg->resync_to_restart;
  d->input.manager.term_source = term_source;
  d->input.manager.bytes_in_buffer = 0;
  d->input.manager.next_input_byte = nullptr;
  d->cinfo.src = &d->input.manager;

  const std::string broken = "broken JPEG file: ";
  if (!read_header(*d)) return broken + d->errors.message;
  if (d->cinfo.jpeg_color_space == JCS_CMYK || d->cinfo.jpeg_color_space == JCS_YCCK)
    return "CMYK JPEG pictures are not read; save the picture in RGB or grey";

  // A picture of several scans keeps all its coefficients, 128 bytes a block: beyond the
  // decoder's memory it is too large, not broken.
  if (libjpeg->has_multiple_scans(&d->cinfo)) {
    std::uint64_t needed = 0;
    for (int i = 0; i < d->cinfo.num_components; ++i)
      needed += std::uint64_t{d->cinfo.comp_info[i].width_in_blocks} * d->cinfo.comp_info[i].height_in_blocks * 128;
    if (needed > static_cast<std::uint64_t>(kDecoderMemory)) return too_large(needed);
  }

  const std::uint32_t width = d->cinfo.image_width, height = d->cinfo.image_height;
  const std::uint8_t orientation = orientation_to_undo(target, stored_orientation(d->cinfo));
  // The reduction is that of the upright picture's rows.
  const std::uint32_t factor = GreyRows::factor_for(turns_sideways(orientation) ? height : width, false);
  // The decoder's own scaling gives exactly these factors.
  const unsigned denominator = factor == 2 || factor == 4 || factor == 8 ? factor : 1;
  UprightPicture picture(target, (width + denominator - 1) / denominator, (height + denominator - 1) / denominator,
                         false, orientation, false, denominator);
  if (!decode_rows(*d, denominator, push_row, &picture)) {
    if (d->errors.manager.msg_code == JERR_NO_BACKING_STORE) return too_large(0);
    return broken + d->errors.message;
  }
  if (!picture.end()) return kNoTurningScratch;
  return "";
}

}  // namespace

PictureProblem decode_jpeg(ByteSource& source, PictureTarget& target) {
  return PictureProblem::damaged_unless_empty(read_jpeg(source, target));
}

const char* jpeg_signature(const std::uint8_t* b, std::size_t count) {
  return count >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF ? "jpg" : nullptr;
}

}  // namespace kalmosa
