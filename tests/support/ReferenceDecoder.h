// The yardstick decode: bare libjpeg-turbo with the viewer's settings (fast
// integer IDCT, plain upsampling, block smoothing on), into one buffer that
// is reused from frame to frame. The tests compare the viewer's pixels with
// it and the benchmarks measure the viewer's cost against it. Frames must be
// valid JPEG files: the library's own error handler ends the process.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it uses size_t and FILE undeclared

namespace npktest {

class ReferenceDecoder {
 public:
  ReferenceDecoder() {
    cinfo_.err = jpeg_std_error(&jerr_);
    jpeg_create_decompress(&cinfo_);
  }
  ~ReferenceDecoder() { jpeg_destroy_decompress(&cinfo_); }
  ReferenceDecoder(const ReferenceDecoder&) = delete;
  ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

  // colour: the rows' colour space (JCS_EXT_BGR as the viewer's pictures,
  // JCS_GRAYSCALE, ...; JCS_UNKNOWN keeps the library's choice: R, G, B for
  // colour, grey for one component); rows are padded to rowAlign bytes.
  void Decode(const uint8_t* jpeg, size_t size, J_COLOR_SPACE colour = JCS_EXT_BGR, size_t rowAlign = 4,
              unsigned scaleDenom = 1) {
    jpeg_mem_src(&cinfo_, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo_, TRUE);
    cinfo_.dct_method = JDCT_IFAST;
    cinfo_.do_fancy_upsampling = FALSE;
    cinfo_.do_block_smoothing = TRUE;
    cinfo_.two_pass_quantize = FALSE;
    cinfo_.dither_mode = JDITHER_NONE;
    if (colour != JCS_UNKNOWN) cinfo_.out_color_space = colour;
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = scaleDenom;
    jpeg_start_decompress(&cinfo_);
    const size_t used = static_cast<size_t>(cinfo_.output_width) * cinfo_.output_components;
    stride_ = (used + rowAlign - 1) / rowAlign * rowAlign;
    pixels_.resize(stride_ * cinfo_.output_height);
    // As many rows per call as the library offers, as the viewer reads them.
    JSAMPROW rows[16];
    while (cinfo_.output_scanline < cinfo_.output_height) {
      const JDIMENSION n =
          std::min<JDIMENSION>(static_cast<JDIMENSION>(std::clamp(cinfo_.rec_outbuf_height, 1, 16)),
                               cinfo_.output_height - cinfo_.output_scanline);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels_.data() + (cinfo_.output_scanline + i) * stride_;
      jpeg_read_scanlines(&cinfo_, rows, n);
    }
    jpeg_finish_decompress(&cinfo_);
  }

  int Width() const { return static_cast<int>(cinfo_.output_width); }
  int Height() const { return static_cast<int>(cinfo_.output_height); }
  int Components() const { return cinfo_.output_components; }
  size_t Stride() const { return stride_; }
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride_; }

 private:
  jpeg_decompress_struct cinfo_{};
  jpeg_error_mgr jerr_{};
  std::vector<uint8_t> pixels_;
  size_t stride_ = 0;
};

}  // namespace npktest
