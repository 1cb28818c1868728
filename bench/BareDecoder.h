// A bare libjpeg-turbo decode with the viewer's settings, into one reused
// buffer: the yardstick the benchmarks measure the viewer against.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it uses size_t and FILE undeclared

class BareDecoder {
 public:
  BareDecoder() {
    cinfo_.err = jpeg_std_error(&jerr_);  // exits on error: benchmark frames have none
    jpeg_create_decompress(&cinfo_);
  }
  ~BareDecoder() { jpeg_destroy_decompress(&cinfo_); }
  BareDecoder(const BareDecoder&) = delete;
  BareDecoder& operator=(const BareDecoder&) = delete;

  void Decode(const uint8_t* jpeg, size_t size) {
    jpeg_mem_src(&cinfo_, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo_, TRUE);
    cinfo_.dct_method = JDCT_IFAST;
    cinfo_.do_fancy_upsampling = FALSE;
    cinfo_.do_block_smoothing = TRUE;
    cinfo_.two_pass_quantize = FALSE;
    cinfo_.dither_mode = JDITHER_NONE;
    cinfo_.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo_);
    const size_t stride = (static_cast<size_t>(cinfo_.output_width) * 3 + 3) & ~size_t{3};
    pixels_.resize(stride * cinfo_.output_height);
    JSAMPROW rows[16];
    while (cinfo_.output_scanline < cinfo_.output_height) {
      const JDIMENSION n =
          std::min<JDIMENSION>(static_cast<JDIMENSION>(std::clamp(cinfo_.rec_outbuf_height, 1, 16)),
                               cinfo_.output_height - cinfo_.output_scanline);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels_.data() + (cinfo_.output_scanline + i) * stride;
      jpeg_read_scanlines(&cinfo_, rows, n);
    }
    jpeg_finish_decompress(&cinfo_);
    benchmark::DoNotOptimize(pixels_.data());
  }

 private:
  jpeg_decompress_struct cinfo_{};
  jpeg_error_mgr jerr_{};
  std::vector<uint8_t> pixels_;
};
