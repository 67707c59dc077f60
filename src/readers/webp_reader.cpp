// The WebP reader: libwebp decodes lossy and lossless pictures, with or without alpha, to
// 8-bit RGB(A), which become greys as a PNG's do; of an animation the first frame, composed
// on its transparent canvas. An EXIF chunk that says the picture is stored turned has it
// turned upright. libwebp (with its demuxer) is opened when the first WebP picture is read.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shared_library.hpp"
#include "readers/decoders.hpp"
#include "readers/picture_in_memory.hpp"

namespace kalmosa {

namespace {

// The demuxer brings the decoder with it: one library for the loader to open.
constexpr const char* kWebpLibrary = "libwebpdemux.so.2";

struct WebpApi {
  decltype(&::WebPGetFeaturesInternal) GetFeaturesInternal;
  decltype(&::WebPInitDecoderConfigInternal) InitDecoderConfigInternal;
  decltype(&::WebPDecode) Decode;
  decltype(&::WebPFreeDecBuffer) FreeDecBuffer;
  decltype(&::WebPDemuxInternal) DemuxInternal;
  decltype(&::WebPDemuxDelete) DemuxDelete;
  decltype(&::WebPDemuxGetI) DemuxGetI;
  decltype(&::WebPDemuxGetChunk) DemuxGetChunk;
  decltype(&::WebPDemuxReleaseChunkIterator) DemuxReleaseChunkIterator;
  decltype(&::WebPAnimDecoderOptionsInitInternal) AnimDecoderOptionsInitInternal;
  decltype(&::WebPAnimDecoderNewInternal) AnimDecoderNewInternal;
  decltype(&::WebPAnimDecoderGetNext) AnimDecoderGetNext;
  decltype(&::WebPAnimDecoderDelete) AnimDecoderDelete;
};

// libwebp once; nullptr, with the reason in `problem`, when it cannot be loaded.
const WebpApi* load_webp(std::string& problem) {
  auto resolve = [](SharedLibrary& library, WebpApi& api) {
    library.resolve(api.GetFeaturesInternal, "WebPGetFeaturesInternal");
    library.resolve(api.InitDecoderConfigInternal, "WebPInitDecoderConfigInternal");
    library.resolve(api.Decode, "WebPDecode");
    library.resolve(api.FreeDecBuffer, "WebPFreeDecBuffer");
    library.resolve(api.DemuxInternal, "WebPDemuxInternal");
    library.resolve(api.DemuxDelete, "WebPDemuxDelete");
    library.resolve(api.DemuxGetI, "WebPDemuxGetI");
    library.resolve(api.DemuxGetChunk, "WebPDemuxGetChunk");
    library.resolve(api.DemuxReleaseChunkIterator, "WebPDemuxReleaseChunkIterator");
    library.resolve(api.AnimDecoderOptionsInitInternal, "WebPAnimDecoderOptionsInitInternal");
    library.resolve(api.AnimDecoderNewInternal, "WebPAnimDecoderNewInternal");
    library.resolve(api.AnimDecoderGetNext, "WebPAnimDecoderGetNext");
    library.resolve(api.AnimDecoderDelete, "WebPAnimDecoderDelete");
  };
  return load_once<WebpApi>(kWebpLibrary, resolve, problem);
}

std::string status_problem(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP file ends early";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "the WebP file uses a feature this reader does not have";
    case VP8_STATUS_OUT_OF_MEMORY: return "no memory for the WebP decoder";
    case VP8_STATUS_BITSTREAM_ERROR: return "broken WebP file: its image data cannot be decoded";
    default: return "broken WebP file";
  }
}

// The orientation the EXIF chunk gives, 0 without one.
std::uint8_t stored_orientation(const WebpApi& webp, const std::vector<std::uint8_t>& file) {
  const WebPData data{file.data(), file.size()};
  WebPDemuxer* demux = webp.DemuxInternal(&data, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
  if (demux == nullptr) return 0;
  std::uint8_t orientation = 0;
  WebPChunkIterator chunk;
  if ((webp.DemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) != 0 && webp.DemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    orientation = exif_orientation(chunk.chunk.bytes, chunk.chunk.size);
    webp.DemuxReleaseChunkIterator(&chunk);
  }
  webp.DemuxDelete(demux);
  return orientation;
}

// The first frame of an animation, composed on its canvas: RGBA rows, or the problem.
std::string decode_first_frame(const WebpApi& webp, const std::vector<std::uint8_t>& file, UprightPicture& picture,
                               std::uint32_t width, std::uint32_t height) {
  WebPAnimDecoderOptions options;
  if (!webp.AnimDecoderOptionsInitInternal(&options, WEBP_DEMUX_ABI_VERSION)) return "no memory for the WebP decoder";
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{file.data(), file.size()};
  WebPAnimDecoder* decoder = webp.AnimDecoderNewInternal(&data, &options, WEBP_DEMUX_ABI_VERSION);
  if (decoder == nullptr) return "broken WebP file: its animation cannot be read";
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  const bool decoded = webp.AnimDecoderGetNext(decoder, &frame, &timestamp) != 0 && frame != nullptr;
  if (decoded) push_pixel_rows(picture, frame, std::size_t{width} * 4, width, height, 4);
  webp.AnimDecoderDelete(decoder);
  return decoded ? "" : "broken WebP file: its first frame cannot be decoded";
}

// The picture of the file held whole into `target`, or the problem with the file.
std::string read_webp(const std::vector<std::uint8_t>& file, PictureTarget& target) {
  if (file.size() < 12 || webp_signature(file.data(), file.size()) == nullptr) {
    if (file.size() < 12 && file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0)
      return "the WebP file ends early";
    return "not a WebP file";
  }
  std::string missing;
  const WebpApi* webp = load_webp(missing);
  if (webp == nullptr) return "reading it needs libwebp, which cannot be loaded (" + missing + ")";

  WebPBitstreamFeatures features;
  const VP8StatusCode status = webp->GetFeaturesInternal(file.data(), file.size(), &features, WEBP_DECODER_ABI_VERSION);
  if (status != VP8_STATUS_OK) return status_problem(status);
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  if (width == 0 || height == 0) return "no picture in the file";
  const bool alpha = features.has_alpha != 0 || features.has_animation != 0;
  const int channels = alpha ? 4 : 3;
  const std::uint8_t orientation = orientation_to_undo(target, stored_orientation(*webp, file));
  // The size its header gives is refused before anything is decoded.
  UprightPicture picture(target, width, height, false, orientation, alpha);
  if (std::uint64_t{width} * height * 4 > kLargestDecodedPicture)
    return "a WebP picture of more than " + std::to_string(kLargestDecodedPicture / 4 >> 20) +
           " million pixels is not read";

  if (features.has_animation != 0) {
    if (std::string problem = decode_first_frame(*webp, file, picture, width, height); !problem.empty()) return problem;
  } else {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * static_cast<std::size_t>(channels));
    WebPDecoderConfig config;
    if (!webp->InitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION)) return "no memory for the WebP decoder";
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(width) * channels;
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode decoded = webp->Decode(file.data(), file.size(), &config);
    webp->FreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) return status_problem(decoded);
    push_pixel_rows(picture, pixels.data(), std::size_t{width} * channels, width, height, channels);
  }
  if (!picture.end()) return kNoTurningScratch;
  return "";
}

}  // namespace

PictureProblem decode_webp(ByteSource& source, PictureTarget& target) {
  return decode_whole_file(source, target, "a WebP file", read_webp);
}

const char* webp_signature(const std::uint8_t* b, std::size_t count) {
  return count >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0 ? "webp" : nullptr;
}

}  // namespace kalmosa
