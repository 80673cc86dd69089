// PNG writing: each row gets the filter whose residuals are smallest, and the image is
// compressed in bands of rows on several threads. Every band continues the one zlib stream
// (it is primed with the 32 KiB before it and ends on a byte boundary), so the file is one
// ordinary IDAT stream, and its bytes depend only on the pixels, never on the thread count.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "util/image_codec.hpp"

namespace util {
namespace {

constexpr std::uint32_t kBandRows = 96;
constexpr int kSmallLevel = 6;
constexpr int kFastLevel = 1;
constexpr unsigned kMaxThreads = 8;
constexpr std::size_t kWindow = 32768;

using Bytes = std::vector<unsigned char>;

// The residual of byte i under filter F (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) of `row`
// over `up` (the row above, zeros for the first row), for Bpp bytes per pixel.
template <int F, std::size_t Bpp>
inline unsigned char residual(const unsigned char* row, const unsigned char* up, std::size_t i) {
  const int a = i >= Bpp ? row[i - Bpp] : 0;
  int predicted = 0;
  if constexpr (F == 1) predicted = a;
  if constexpr (F == 2) predicted = up[i];
  if constexpr (F == 3) predicted = (a + up[i]) >> 1;
  if constexpr (F == 4) predicted = codec_detail::paeth(a, up[i], i >= Bpp ? up[i - Bpp] : 0);
  return static_cast<unsigned char>(row[i] - predicted);
}

// Sum of the residuals read as signed over every fourth pixel: enough to rank the filters.
template <int F, std::size_t Bpp>
std::uint64_t sampled_cost(const unsigned char* row, const unsigned char* up, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t px = 0; px < n; px += 4 * Bpp) {
    for (std::size_t i = px; i < px + Bpp; ++i) {
      sum += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<signed char>(residual<F, Bpp>(row, up, i)))));
    }
  }
  return sum;
}

template <int F, std::size_t Bpp>
void apply_filter(const unsigned char* row, const unsigned char* up, std::size_t n, unsigned char* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = residual<F, Bpp>(row, up, i);
}

// out: the filter type byte and the filtered row (n + 1 bytes), with the filter whose
// residuals look smallest.
template <std::size_t Bpp>
void filter_row(const unsigned char* row, const unsigned char* up, std::size_t n, unsigned char* out) {
  const std::uint64_t costs[] = {sampled_cost<0, Bpp>(row, up, n), sampled_cost<1, Bpp>(row, up, n),
                                 sampled_cost<2, Bpp>(row, up, n), sampled_cost<3, Bpp>(row, up, n),
                                 sampled_cost<4, Bpp>(row, up, n)};
  const auto best = static_cast<int>(std::min_element(std::begin(costs), std::end(costs)) - std::begin(costs));
  out[0] = static_cast<unsigned char>(best);
  switch (best) {
    case 0: apply_filter<0, Bpp>(row, up, n, out + 1); break;
    case 1: apply_filter<1, Bpp>(row, up, n, out + 1); break;
    case 2: apply_filter<2, Bpp>(row, up, n, out + 1); break;
    case 3: apply_filter<3, Bpp>(row, up, n, out + 1); break;
    default: apply_filter<4, Bpp>(row, up, n, out + 1); break;
  }
}

struct Band {
  Bytes out;
  uLong adler = 1;
  std::size_t raw = 0;
  bool ok = false;
};

struct Job {
  PngEffort effort;
  const unsigned char* rgba;
  std::uint32_t width;
  std::uint32_t height;
  std::size_t channels;  // written per pixel: 4 (RGBA) or 3 (RGB, the alpha left out)
  std::size_t row;       // bytes per written row: width * channels
};

// Rows of the image as they are written, one at a time from the top, with the row above:
// the RGBA rows themselves, or their RGB bytes.
class RowReader {
 public:
  RowReader(const Job& job, std::uint32_t y) : job_(job), up_(job.row, 0), cur_(job.row) {
    if (y > 0) load(y - 1, up_);
  }
  const unsigned char* up() const { return up_ptr_ ? up_ptr_ : up_.data(); }
  // Row y (one past the last row read); the row read before becomes `up`.
  const unsigned char* next(std::uint32_t y) {
    if (job_.channels == 4) {
      const unsigned char* row = job_.rgba + static_cast<std::size_t>(y) * job_.row;
      if (y > 0) up_ptr_ = row - job_.row;
      return row;
    }
    if (loaded_) up_.swap(cur_);
    load(y, cur_);
    loaded_ = true;
    return cur_.data();
  }

 private:
  void load(std::uint32_t y, Bytes& out) {
    const unsigned char* src = job_.rgba + static_cast<std::size_t>(y) * job_.width * 4;
    if (job_.channels == 4) {
      up_ptr_ = src;
      return;
    }
    for (std::size_t x = 0; x < job_.width; ++x) {
      out[x * 3] = src[x * 4];
      out[x * 3 + 1] = src[x * 4 + 1];
      out[x * 3 + 2] = src[x * 4 + 2];
    }
  }

  const Job& job_;
  Bytes up_, cur_;
  const unsigned char* up_ptr_ = nullptr;
  bool loaded_ = false;
};

void filter(const Job& job, const unsigned char* row, const unsigned char* up, unsigned char* out) {
  if (job.channels == 4) {
    filter_row<4>(row, up, job.row, out);
  } else {
    filter_row<3>(row, up, job.row, out);
  }
}

bool deflate_all(z_stream& z, const unsigned char* data, std::size_t n, int flush, Bytes& out) {
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(n);
  do {
    if (out.size() - z.total_out < 65536) out.resize(out.size() + std::max<std::size_t>(out.size() / 2, 65536));
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, 1u << 30));
    const int r = deflate(&z, flush);
    if (r == Z_STREAM_ERROR) return false;
  } while (z.avail_in > 0 || z.avail_out == 0);
  return true;
}

// Compresses rows [first, last) as a stretch of the stream; the last band finishes it.
void compress_band(const Job& job, std::uint32_t first, std::uint32_t last, Band& band) {
  const std::size_t n = job.row;
  Bytes line(n + 1);
  z_stream z{};
  const bool fast = job.effort == PngEffort::fast;
  if (deflateInit2(&z, fast ? kFastLevel : kSmallLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // Longer match searches than level 6 by default: screenshots come out about 1.3% smaller
  // for half again the time.
  if (!fast) deflateTune(&z, 8, 32, 258, 512);
  // The window before this band: the filtered rows that end just above it.
  const std::uint32_t primed =
      first == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(first, (kWindow + n) / (n + 1)));
  RowReader rows(job, first - primed);
  if (primed > 0) {
    Bytes dict;
    dict.reserve(primed * (n + 1));
    for (std::uint32_t y = first - primed; y < first; ++y) {
      const unsigned char* row = rows.next(y);
      filter(job, row, rows.up(), line.data());
      dict.insert(dict.end(), line.begin(), line.end());
    }
    const std::size_t keep = std::min(dict.size(), kWindow);
    deflateSetDictionary(&z, dict.data() + dict.size() - keep, static_cast<uInt>(keep));
  }
  bool ok = true;
  band.out.resize(std::max<std::size_t>(65536, (last - first) * n / 8));
  for (std::uint32_t y = first; ok && y < last; ++y) {
    const unsigned char* row = rows.next(y);
    filter(job, row, rows.up(), line.data());
    band.adler = adler32(band.adler, line.data(), static_cast<uInt>(line.size()));
    const int flush = y + 1 < last ? Z_NO_FLUSH : (last == job.height ? Z_FINISH : Z_SYNC_FLUSH);
    ok = deflate_all(z, line.data(), line.size(), flush, band.out);
  }
  band.out.resize(z.total_out);
  band.raw = static_cast<std::size_t>(last - first) * (n + 1);
  band.ok = ok;
  deflateEnd(&z);
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void put_chunk(Bytes& out, const char* type, const unsigned char* data, std::size_t n) {
  put_be32(out, static_cast<std::uint32_t>(n));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

Result<std::vector<unsigned char>> encode(std::uint32_t width, std::uint32_t height, std::span<const unsigned char> rgba,
                                          PngEffort effort, std::size_t channels) {
  try {
    Job job{effort, rgba.data(), width, height, channels, static_cast<std::size_t>(width) * channels};
    const std::uint32_t bands = (height + kBandRows - 1) / kBandRows;
    std::vector<Band> out(bands);
    std::atomic<std::uint32_t> next{0};
    auto work = [&] {
      for (std::uint32_t b; (b = next.fetch_add(1)) < bands;) {
        try {
          compress_band(job, b * kBandRows, std::min(height, (b + 1) * kBandRows), out[b]);
        } catch (...) {
          out[b].ok = false;
        }
      }
    };
    const unsigned threads = std::min({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, bands});
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(work);
      } catch (...) {
        break;  // fewer threads; the others take the work
      }
    }
    work();
    for (auto& t : pool) t.join();

    std::size_t total = 8 + 25 + 12 + 2 + 4;
    uLong adler = 1;
    for (const auto& b : out) {
      if (!b.ok) return err("PNG encoding failed");
      total += b.out.size() + 12;
      adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.raw));
    }
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png.reserve(total);
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // 8-bit RGBA or RGB, deflate, adaptive filters, not interlaced
    ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(channels == 4 ? 6 : 2), 0, 0, 0});
    put_chunk(png, "IHDR", ihdr.data(), ihdr.size());
    // The zlib header (which says how hard the stream was compressed) opens the first band's
    // chunk, the checksum closes the last one.
    const unsigned char level_byte = effort == PngEffort::fast ? 0x01 : 0x9C;
    out.front().out.insert(out.front().out.begin(), {0x78, level_byte});
    for (int s = 24; s >= 0; s -= 8) out.back().out.push_back(static_cast<unsigned char>(adler >> s));
    for (auto& b : out) {
      put_chunk(png, "IDAT", b.out.data(), b.out.size());
      Bytes().swap(b.out);
    }
    put_chunk(png, "IEND", nullptr, 0);
    return png;
  } catch (const std::bad_alloc&) {
    return err("PNG encoding failed: out of memory");
  }
}

// The size checks both encoders make; empty when the pixels can be encoded.
std::string size_error(std::uint32_t width, std::uint32_t height, std::span<const unsigned char> rgba) {
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) return "Invalid image dimensions";
  if (rgba.size() / (static_cast<std::uint64_t>(width) * 4) < height) return "Not enough pixel data";
  return {};
}

}  // namespace

bool is_opaque(std::span<const unsigned char> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] != 0xFF) return false;
  }
  return true;
}

Result<std::vector<unsigned char>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const unsigned char> rgba, PngEffort effort) {
  if (auto why = size_error(width, height, rgba); !why.empty()) return err(why);
  return encode(width, height, rgba, effort, 4);
}

Result<std::vector<unsigned char>> encode_png(std::uint32_t width, std::uint32_t height,
                                              std::span<const unsigned char> rgba, PngEffort effort) {
  if (auto why = size_error(width, height, rgba); !why.empty()) return err(why);
  const auto pixels = rgba.first(static_cast<std::size_t>(width) * height * 4);
  return encode(width, height, pixels, effort, is_opaque(pixels) ? 3 : 4);
}

}  // namespace util
