// Answers as ONVIF devices send them, made by code for the readers' tests
// and the fuzz target's seeds: each in three spellings that must read the
// same, the usual prefixes, other prefixes (with the usual ones bound to
// decoy namespaces, and decoy elements under them), and the answer's own
// namespace as the default one. Every sample also carries elements of a
// vendor's namespace, which readers skip.
#pragma once

#include <string>
#include <vector>

namespace npktest {

enum class PrefixStyle { Usual, Other, Default };

struct OnvifSample {
  std::string name;  // probe, time, info, services, capabilities, profiles, profiles2, streamuri,
                     // snapshoturi, streamuri2, presets, setpreset, subscription, pull, renew, stop,
                     // faultlogin, fault
  std::string xml;
};

std::vector<OnvifSample> OnvifSamples(PrefixStyle style);
// One sample by name.
std::string OnvifSampleXml(const std::string& name, PrefixStyle style = PrefixStyle::Usual);

}  // namespace npktest
