// The settings file as a user may have edited it: any bytes. Reads the keys
// the control reads, and checks that names are found in any case.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/IniFile.h"
#include "platform/TextConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string section = fdp.ConsumeRandomLengthString(12);
  const std::string key = fdp.ConsumeRandomLengthString(12);
  const npk::TIniFile ini = npk::TIniFile::FromText(fdp.ConsumeRemainingBytesAsString());
  for (const char* k :
       {"aviwidth", "listbox", "listback", "directory", "mindiskspace", "debug", "maxpixels", "logfile"})
    (void)ini.ReadInteger("General", k, 7), (void)ini.ReadString("General", k, "x");
  (void)ini.ReadString("Datetime", "utcoffset", "");

  const std::string value = ini.ReadString(section, key, "\x01");
  if (ini.ReadString(npk::UpperCase(section), npk::UpperCase(key), "\x01") != value) std::abort();
  // A key that is there reads the same whatever the default; one that is not gives the default.
  if (ini.HasKey(section, key) ? ini.ReadString(section, key, "\x02") != value : value != "\x01")
    std::abort();
  return 0;
}
