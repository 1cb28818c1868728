// A legal progressive scan script that is slow to decode: one scan with every
// component's DC, then one scan per component and AC coefficient, 1 + 63 x
// components scans in all. For libjpeg's scan_info; the tests' frames and the
// fuzz seeds share it.
#pragma once

#include <cstdio>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses size_t and FILE undeclared
// clang-format on

namespace npktest {

inline std::vector<jpeg_scan_info> ScanPerCoefficient(int components) {
  std::vector<jpeg_scan_info> scans(1);
  scans[0].comps_in_scan = components;
  for (int c = 0; c < components; ++c) scans[0].component_index[c] = c;
  for (int c = 0; c < components; ++c)
    for (int k = 1; k < DCTSIZE2; ++k) {
      jpeg_scan_info ac{};
      ac.comps_in_scan = 1;
      ac.component_index[0] = c;
      ac.Ss = ac.Se = k;
      scans.push_back(ac);
    }
  return scans;
}

}  // namespace npktest
