// The HEIF reader, for HEIC and AVIF pictures: libheif decodes the primary image with the
// decoders it comes with (libde265 for HEVC, dav1d or aom for AV1) to 8-bit RGB(A), which
// become greys as a PNG's do. libheif turns and mirrors the picture itself as its
// transformations (irot, imir) say; they are read from the file here too, so that the
// console says so as for an EXIF orientation, and --keep-orientation takes them back. A
// picture without transformations whose EXIF says it is stored turned is turned here.
// libheif is opened when the first HEIF picture is read.
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shared_library.hpp"
#include "readers/decoders.hpp"
#include "readers/picture_in_memory.hpp"

namespace kalmosa {

namespace {

constexpr const char* kHeifLibrary = "libheif.so.1";
constexpr int kLargestHeifSide = 32768;
// How much more than the image's longest side its tiles, or its coded picture, may reach.
constexpr int kTileMargin = 1024;

struct HeifApi {
  decltype(&::heif_init) init;
  decltype(&::heif_context_alloc) context_alloc;
  decltype(&::heif_context_free) context_free;
  decltype(&::heif_context_read_from_memory_without_copy) read_from_memory;
  decltype(&::heif_context_set_maximum_image_size_limit) set_maximum_image_size;
  decltype(&::heif_context_get_primary_image_handle) primary_image_handle;
  decltype(&::heif_image_handle_release) handle_release;
  decltype(&::heif_image_handle_get_width) handle_width;
  decltype(&::heif_image_handle_get_height) handle_height;
  decltype(&::heif_image_handle_get_ispe_width) ispe_width;
  decltype(&::heif_image_handle_get_ispe_height) ispe_height;
  decltype(&::heif_image_handle_has_alpha_channel) has_alpha;
  decltype(&::heif_image_handle_get_list_of_metadata_block_IDs) metadata_ids;
  decltype(&::heif_image_handle_get_metadata_size) metadata_size;
  decltype(&::heif_image_handle_get_metadata) metadata;
  decltype(&::heif_decoding_options_alloc) options_alloc;
  decltype(&::heif_decoding_options_free) options_free;
  decltype(&::heif_decode_image) decode_image;
  decltype(&::heif_image_get_width) image_width;
  decltype(&::heif_image_get_height) image_height;
  decltype(&::heif_image_get_plane_readonly) plane;
  decltype(&::heif_image_release) image_release;
};

// libheif once; nullptr, with the reason in `problem`, when it cannot be loaded.
const HeifApi* load_heif(std::string& problem) {
  auto resolve = [](SharedLibrary& library, HeifApi& api) {
    library.resolve(api.init, "heif_init");
    library.resolve(api.context_alloc, "heif_context_alloc");
    library.resolve(api.context_free, "heif_context_free");
    library.resolve(api.read_from_memory, "heif_context_read_from_memory_without_copy");
    library.resolve(api.set_maximum_image_size, "heif_context_set_maximum_image_size_limit");
    library.resolve(api.primary_image_handle, "heif_context_get_primary_image_handle");
    library.resolve(api.handle_release, "heif_image_handle_release");
    library.resolve(api.handle_width, "heif_image_handle_get_width");
    library.resolve(api.handle_height, "heif_image_handle_get_height");
    library.resolve(api.ispe_width, "heif_image_handle_get_ispe_width");
    library.resolve(api.ispe_height, "heif_image_handle_get_ispe_height");
    library.resolve(api.has_alpha, "heif_image_handle_has_alpha_channel");
    library.resolve(api.metadata_ids, "heif_image_handle_get_list_of_metadata_block_IDs");
    library.resolve(api.metadata_size, "heif_image_handle_get_metadata_size");
    library.resolve(api.metadata, "heif_image_handle_get_metadata");
    library.resolve(api.options_alloc, "heif_decoding_options_alloc");
    library.resolve(api.options_free, "heif_decoding_options_free");
    library.resolve(api.decode_image, "heif_decode_image");
    library.resolve(api.image_width, "heif_image_get_width");
    library.resolve(api.image_height, "heif_image_get_height");
    library.resolve(api.plane, "heif_image_get_plane_readonly");
    library.resolve(api.image_release, "heif_image_release");
    // Registers the decoders libheif was built with.
    if (library.usable()) api.init(nullptr);
  };
  return load_once<HeifApi>(kHeifLibrary, resolve, problem);
}

// A turn or mirroring of the plane as a matrix on (x to the right, y down).
using Turn = std::array<int, 4>;  // a b c d: (x, y) becomes (a x + b y, c x + d y)

Turn then(const Turn& first, const Turn& second) {
  return {second[0] * first[0] + second[1] * first[2], second[0] * first[1] + second[1] * first[3],
          second[2] * first[0] + second[3] * first[2], second[2] * first[1] + second[3] * first[3]};
}

// What a viewer does to a picture stored in each EXIF orientation, 1 to 8.
constexpr std::array<Turn, 8> kShownAs = {{{1, 0, 0, 1},
                                           {-1, 0, 0, 1},
                                           {-1, 0, 0, -1},
                                           {1, 0, 0, -1},
                                           {0, 1, 1, 0},
                                           {0, -1, 1, 0},
                                           {0, -1, -1, 0},
                                           {0, 1, -1, 0}}};

// The boxes of an ISO base media file, read within their bounds only.
struct Boxes {
  const std::uint8_t* data;
  std::size_t size;

  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 | std::uint32_t{data[at + 2]} << 8 |
           data[at + 3];
  }
  std::uint32_t u16(std::size_t at) const { return std::uint32_t{data[at]} << 8 | data[at + 1]; }

  enum class Box { whole, cut, broken };
  // The box at `at`, before `end`: whole, with its length (a length of 0 runs to `end`) and
  // the size of its header; cut by `end`; or broken (shorter than its own header).
  Box box_at(std::size_t at, std::size_t end, std::uint64_t& length, std::size_t& header) const {
    if (at + 8 > end) return Box::cut;
    length = u32(at);
    header = 8;
    if (length == 1) {
      if (at + 16 > end) return Box::cut;
      length = std::uint64_t{u32(at + 8)} << 32 | u32(at + 12);
      header = 16;
    } else if (length == 0) {
      length = end - at;
    }
    if (length < header) return Box::broken;
    return length > end - at ? Box::cut : Box::whole;
  }

  // The box of type `type` among the boxes in [begin, end): its contents' start and end, or
  // false.
  bool find(std::size_t begin, std::size_t end, const char* type, std::size_t& body, std::size_t& body_end) const {
    for (std::size_t at = begin; at < end;) {
      std::uint64_t length = 0;
      std::size_t header = 0;
      if (box_at(at, end, length, header) != Box::whole) return false;
      if (std::memcmp(data + at + 4, type, 4) == 0) {
        body = at + header;
        body_end = at + static_cast<std::size_t>(length);
        return true;
      }
      at += static_cast<std::size_t>(length);
    }
    return false;
  }
};

// The EXIF orientation that stands for the transformations of the primary image, 1 when it
// has none or they cannot be read.
std::uint8_t transformation_orientation(const std::vector<std::uint8_t>& file) {
  const Boxes b{file.data(), file.size()};
  std::size_t meta = 0, meta_end = 0, at = 0, end = 0, ipco = 0, ipco_end = 0, ipma = 0, ipma_end = 0;
  if (!b.find(0, b.size, "meta", meta, meta_end) || meta + 4 > meta_end) return 1;
  meta += 4;  // version and flags
  if (!b.find(meta, meta_end, "pitm", at, end) || at + 6 > end) return 1;
  const std::uint32_t primary = b.data[at] == 0 ? b.u16(at + 4) : (at + 8 <= end ? b.u32(at + 4) : 0);
  if (!b.find(meta, meta_end, "iprp", at, end) || !b.find(at, end, "ipco", ipco, ipco_end) ||
      !b.find(at, end, "ipma", ipma, ipma_end) || ipma + 8 > ipma_end)
    return 1;
  const std::uint8_t version = b.data[ipma];
  const bool wide_index = (b.data[ipma + 3] & 1) != 0;
  const std::uint32_t entries = b.u32(ipma + 4);
  std::size_t p = ipma + 8;
  Turn turn = kShownAs[0];
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t id_bytes = version < 1 ? 2 : 4;
    if (p + id_bytes + 1 > ipma_end) return 1;
    const std::uint32_t item = version < 1 ? b.u16(p) : b.u32(p);
    const std::uint32_t count = b.data[p + id_bytes];
    p += id_bytes + 1;
    const std::size_t index_bytes = wide_index ? 2 : 1;
    if (p + count * index_bytes > ipma_end) return 1;
    if (item != primary) {
      p += count * index_bytes;
      continue;
    }
    for (std::uint32_t k = 0; k < count; ++k, p += index_bytes) {
      const std::uint32_t index = wide_index ? b.u16(p) & 0x7FFF : b.data[p] & 0x7Fu;
      // The index-th property of ipco, from 1.
      std::size_t q = ipco, body = 0, body_end = 0;
      bool found = false;
      std::array<char, 4> type{};
      for (std::uint32_t n = 1; q + 8 <= ipco_end && n <= index; ++n) {
        const std::uint64_t length = b.u32(q);
        if (length < 8 || length > ipco_end - q) return 1;
        if (n == index) {
          std::memcpy(type.data(), b.data + q + 4, 4);
          body = q + 8;
          body_end = q + static_cast<std::size_t>(length);
          found = true;
        }
        q += static_cast<std::size_t>(length);
      }
      if (!found || body >= body_end) continue;
      if (std::memcmp(type.data(), "irot", 4) == 0) {
        // Quarter turns anticlockwise.
        for (int quarter = b.data[body] & 3; quarter > 0; --quarter) turn = then(turn, kShownAs[7]);
      } else if (std::memcmp(type.data(), "imir", 4) == 0) {
        // As libheif mirrors (it turns the picture): axis 0 top and bottom, axis 1 left and right.
        turn = then(turn, (b.data[body] & 1) == 0 ? kShownAs[3] : kShownAs[1]);
      }
    }
    break;
  }
  for (std::size_t n = 0; n < kShownAs.size(); ++n)
    if (kShownAs[n] == turn) return static_cast<std::uint8_t>(n + 1);
  return 1;
}

// The orientation the image's EXIF block gives, 0 without one. The block starts with the
// offset of its TIFF header.
std::uint8_t exif_block_orientation(const HeifApi& heif, const heif_image_handle* handle) {
  heif_item_id id = 0;
  if (heif.metadata_ids(handle, "Exif", &id, 1) < 1) return 0;
  const std::size_t size = heif.metadata_size(handle, id);
  if (size < 4 || size > kLargestFileInMemory) return 0;
  std::vector<std::uint8_t> block(size);
  if (heif.metadata(handle, id, block.data()).code != heif_error_Ok) return 0;
  const std::uint64_t offset = std::uint64_t{block[0]} << 24 | block[1] << 16 | block[2] << 8 | block[3];
  if (offset > size - 4) return 0;
  return exif_orientation(block.data() + 4 + offset, size - 4 - static_cast<std::size_t>(offset));
}

struct HeifParts {
  const HeifApi& heif;
  heif_context* context = nullptr;
  heif_image_handle* handle = nullptr;
  heif_decoding_options* options = nullptr;
  const heif_image* image = nullptr;
  ~HeifParts() {
    if (image != nullptr) heif.image_release(image);
    if (options != nullptr) heif.options_free(options);
    if (handle != nullptr) heif.handle_release(handle);
    if (context != nullptr) heif.context_free(context);
  }
};

std::string too_large_heif() {
  return "a HEIF picture more than " + std::to_string(kLargestHeifSide) + " pixels wide or high is not read";
}

constexpr const char* kCutShort = "broken HEIF file: the file ends early";

// Whether the file ends inside one of its boxes: a file cut short, which libheif reports as
// whatever it then misses.
bool cut_short(const std::vector<std::uint8_t>& file) {
  const Boxes b{file.data(), file.size()};
  for (std::size_t at = 0; at < b.size;) {
    std::uint64_t length = 0;
    std::size_t header = 0;
    const Boxes::Box box = b.box_at(at, b.size, length, header);
    if (box != Boxes::Box::whole) return box == Boxes::Box::cut;
    at += static_cast<std::size_t>(length);
  }
  return false;
}

std::string heif_problem(const heif_error& error, const std::vector<std::uint8_t>& file) {
  if (error.subcode == heif_suberror_Security_limit_exceeded) return too_large_heif();
  if (error.code == heif_error_Memory_allocation_error) return "no memory for the HEIF decoder";
  if (cut_short(file)) return kCutShort;
  if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype)
    return std::string("the HEIF file uses what this reader does not read: ") + error.message;
  if (error.code == heif_error_Decoder_plugin_error && error.subcode == heif_suberror_Unsupported_codec)
    return std::string("no decoder for the HEIF file's compression: ") + error.message;
  return std::string("broken HEIF file: ") + error.message;
}

// The picture of the file held whole into `target`, or the problem with the file.
std::string read_heif(const std::vector<std::uint8_t>& file, PictureTarget& target) {
  if (heif_signature(file.data(), file.size()) == nullptr)
    return file.size() >= 8 && file.size() < 12 && std::memcmp(file.data() + 4, "ftyp", 4) == 0
               ? kCutShort
               : "not a HEIF file";
  std::string missing;
  const HeifApi* heif = load_heif(missing);
  if (heif == nullptr) return "reading it needs libheif, which cannot be loaded (" + missing + ")";

  HeifParts parts{*heif};
  parts.context = heif->context_alloc();
  if (parts.context == nullptr) return "no memory for the HEIF decoder";
  // libheif's own limit, which its viewers have too; a grid or a bitstream that says more
  // than its image is refused before its picture is made.
  heif->set_maximum_image_size(parts.context, kLargestHeifSide);
  heif_error error = heif->read_from_memory(parts.context, file.data(), file.size(), nullptr);
  if (error.code != heif_error_Ok) return heif_problem(error, file);
  error = heif->primary_image_handle(parts.context, &parts.handle);
  if (error.code != heif_error_Ok) return heif_problem(error, file);

  // libheif applies the transformations itself; the note is this reader's. Kept as stored,
  // libheif's turn is taken back here (its crop stays): a quarter turn one way is undone by
  // one the other way, every other turn by itself. A picture without transformations that
  // an EXIF orientation says is turned, as heif-enc stores a JPEG's, is turned here.
  const std::uint8_t transformed = transformation_orientation(file);
  std::uint8_t orientation = 1;
  if (target.request().keep_orientation)
    orientation = transformed == 6 ? 8 : transformed == 8 ? 6 : transformed;
  else if (orientation_to_undo(target, transformed) == 1)
    orientation = orientation_to_undo(target, exif_block_orientation(*heif, parts.handle));
  const int width = heif->handle_width(parts.handle);
  const int height = heif->handle_height(parts.handle);
  if (width <= 0 || height <= 0) return "no picture in the file";
  if (width > kLargestHeifSide || height > kLargestHeifSide) return too_large_heif();
  const bool alpha = heif->has_alpha(parts.handle) != 0;
  const int channels = alpha ? 4 : 3;
  // The size the file gives is refused before anything is decoded.
  UprightPicture picture(target, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), false,
                         orientation, alpha);
  if (std::uint64_t(width) * static_cast<std::uint64_t>(height) * 4 > kLargestDecodedPicture)
    return "a HEIF picture of more than " + std::to_string(kLargestDecodedPicture / 4 >> 20) +
           " million pixels is not read";

  // libheif makes a grid at the size the grid says, and has a tile decoded at the size its
  // stream codes, before it compares either with the image's own size: a file of a
  // kilobyte can say 27000 x 27000 for an image of 21 x 13 and take gigabytes. Its limit of
  // a side, brought down to the image's longest side and a tile more, refuses those first.
  const int longest = std::max(heif->ispe_width(parts.handle), heif->ispe_height(parts.handle));
  heif->set_maximum_image_size(parts.context, std::min(kLargestHeifSide, std::max(longest, 0) + kTileMargin));
  parts.options = heif->options_alloc();
  if (parts.options == nullptr) return "no memory for the HEIF decoder";
  parts.options->convert_hdr_to_8bit = 1;
  heif_image* image = nullptr;
  error = heif->decode_image(parts.handle, &image, heif_colorspace_RGB,
                             alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, parts.options);
  parts.image = image;
  if (error.subcode == heif_suberror_Security_limit_exceeded)
    return "broken HEIF file: its parts are coded far larger than the picture they make";
  if (error.code != heif_error_Ok) return heif_problem(error, file);
  int stride = 0;
  const std::uint8_t* pixels = heif->plane(image, heif_channel_interleaved, &stride);
  if (pixels == nullptr || heif->image_width(image, heif_channel_interleaved) != width ||
      heif->image_height(image, heif_channel_interleaved) != height || stride < width * channels)
    return "broken HEIF file: its picture does not decode to the size it gives";
  push_pixel_rows(picture, pixels, static_cast<std::size_t>(stride), static_cast<std::uint32_t>(width),
                  static_cast<std::uint32_t>(height), channels);
  if (!picture.end()) return kNoTurningScratch;
  return "";
}

}  // namespace

PictureProblem decode_heif(ByteSource& source, PictureTarget& target) {
  return decode_whole_file(source, target, "a HEIF file", read_heif);
}

const char* heif_signature(const std::uint8_t* b, std::size_t count) {
  if (count < 12 || std::memcmp(b + 4, "ftyp", 4) != 0) return nullptr;
  // The major brand, else the compatible brands that fit in the bytes given.
  const std::uint32_t box = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  const std::size_t end = std::min<std::size_t>(count, box);
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    const std::uint8_t* brand = b + at;
    if (std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0) return "avif";
    for (const char* heic : {"heic", "heix", "heim", "heis", "hevc", "hevx"})
      if (std::memcmp(brand, heic, 4) == 0) return "heic";
  }
  return nullptr;
}

}  // namespace kalmosa
