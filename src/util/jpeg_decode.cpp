// JPEG through libjpeg(-turbo). Errors leave by longjmp to the one setjmp below, whose
// function holds no objects with destructors.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "util/image_codec.hpp"

namespace util {
namespace {

constexpr long kMaxDecoderMemory = 1L << 30;
constexpr long kSmallFileDecoderMemory = 64L << 20;

struct JpegState {
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  bool truncated = false;
  bool damaged = false;  // a scan ended early; the decoder fills the rest
  bool strict = false;   // a large image from a small file: damage refuses it
  std::span<const unsigned char> input;
  RgbaImage image;
  std::vector<unsigned char> row;
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* st = static_cast<JpegState*>(cinfo->client_data);
  std::longjmp(st->jump, 1);
}

void jpeg_message(j_common_ptr cinfo, int level) {
  // Warnings are level -1; a premature end of data makes the image incomplete.
  auto* st = static_cast<JpegState*>(cinfo->client_data);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) st->truncated = true;
  if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER) st->damaged = true;
}

void jpeg_output_nothing(j_common_ptr) {}

unsigned char scale(unsigned v, unsigned k) { return static_cast<unsigned char>((v * k + 127) / 255); }

bool read_jpeg(JpegState* st, jpeg_decompress_struct* cinfo) {
  cinfo->client_data = st;
  cinfo->err = jpeg_std_error(&st->err);
  st->err.error_exit = jpeg_fail;
  st->err.emit_message = jpeg_message;
  st->err.output_message = jpeg_output_nothing;
  if (setjmp(st->jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(cinfo, st->input.data(), static_cast<unsigned long>(st->input.size()));
  jpeg_read_header(cinfo, TRUE);
  if (!image_size_allowed(cinfo->image_width, cinfo->image_height) ||
      !codec_detail::output_plausible(std::uint64_t{cinfo->image_width} * cinfo->image_height * 4,
                                      st->input.size())) {
    ERREXIT(cinfo, JERR_IMAGE_TOO_BIG);
  }
  // A progressive file keeps the whole image's coefficients, zeroed before any scan is read:
  // a large one from a small file gets only a little of that memory, and one damaged scan
  // refuses it rather than leaving most of the image filled in by the decoder.
  st->strict = codec_detail::output_needs_data_check(std::uint64_t{cinfo->image_width} * cinfo->image_height * 4,
                                                     st->input.size());
  if (st->strict) cinfo->mem->max_memory_to_use = kSmallFileDecoderMemory;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);  // reads every scan of a progressive file
  if (st->strict && (st->truncated || st->damaged)) ERREXIT(cinfo, JERR_INPUT_EOF);
  const std::size_t width = cinfo->output_width;
  const std::size_t height = cinfo->output_height;
  if (!image_size_allowed(width, height) || cinfo->output_components != 4) ERREXIT(cinfo, JERR_IMAGE_TOO_BIG);

  bool allocated = true;
  try {
    st->image.width = width;
    st->image.height = height;
    st->image.bytes.reserve(width * height * 4);  // filled row by row as decoded
  } catch (...) {
    allocated = false;
  }
  if (!allocated) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  // Adobe writes CMYK inverted (0 means full ink); plain CMYK is not.
  const bool inverted = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < height) {
    // Data ran out: the rest would be filler, so stop here.
    if (st->truncated || (st->strict && st->damaged)) ERREXIT(cinfo, JERR_INPUT_EOF);
    st->image.bytes.resize(st->image.bytes.size() + width * 4);  // within the reserved capacity
    JSAMPROW row = st->image.bytes.data() + cinfo->output_scanline * width * 4;
    jpeg_read_scanlines(cinfo, &row, 1);
    if (!cmyk) continue;
    for (std::size_t x = 0; x < width; ++x) {
      unsigned char* p = row + x * 4;
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = scale(c, k);
      p[1] = scale(m, k);
      p[2] = scale(y, k);
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return !st->truncated && !(st->strict && st->damaged);
}

}  // namespace

namespace codec_detail {

std::optional<RgbaImage> decode_jpeg(std::span<const unsigned char> encoded) {
  JpegState st;
  st.input = encoded;
  jpeg_decompress_struct cinfo{};
  if (!read_jpeg(&st, &cinfo)) return std::nullopt;
  return std::move(st.image);
}

}  // namespace codec_detail
}  // namespace util
