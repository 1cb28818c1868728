// A web page as the host reads it: every OBJECT with its PARAMs, and the
// width and height attributes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/PageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  for (const npk::PageObject& o : npk::ReadPageObjects(html)) {
    if ((o.width && *o.width < 0) || (o.height && *o.height < 0)) std::abort();
    for (const auto& [name, value] : o.params) (void)name.size(), (void)value.size();
  }
  const auto n = npk::ParseHtmlLength(html.substr(0, 32));
  if (n && *n < 0) std::abort();
  return 0;
}
