/*
 * Reads a SHA-256 fingerprint into bytes, prints one back, and decides whether a presented
 * certificate is accepted. The pin from ParseCertFingerprint goes into JudgeCertificate, whose
 * verdict picks the reason CertRefusedText gives. The functions keep no state.
 */
#include "net/CertPin.h"

#include <algorithm>

#include "net/BinHexTools.h"
#include "platform/TextConv.h"

namespace npk {

std::optional<Sha256> ParseCertFingerprint(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq != std::string_view::npos) {
    // Text before an equals sign must begin with the openssl label in any case; without the sign,
    // the whole text is read as digits.
    if (!LowerCase(text.substr(0, eq)).starts_with("sha256 fingerprint")) return std::nullopt;
    text.remove_prefix(eq + 1);
  }
  Sha256 out{};
  size_t digits = 0;
  for (char c : text) {
    if (c == ':' || c == ' ' || c == '\t') {
      if (digits % 2 != 0) return std::nullopt;  // a separator splits a pair
      continue;
    }
    const int v = HexDigit(c);
    // The limit is tested before the write, since a 65th digit would index out[32], past the end.
    if (v < 0 || digits >= 64) return std::nullopt;
    // The second digit shifts the first up: 'A' then 'B' gives 0x0A, then 0xAB.
    out[digits / 2] = static_cast<uint8_t>(out[digits / 2] << 4 | v);
    ++digits;
  }
  if (digits != 64) return std::nullopt;
  return out;
}

std::string FingerprintText(std::span<const uint8_t> digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : digest) {
    if (!out.empty()) out += ':';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

CertVerdict JudgeCertificate(bool verifiedByStore, std::span<const uint8_t> peerSha256,
                             const std::optional<Sha256>& pin) {
  if (pin) {
    // The sizes are compared first, so std::equal never reads past a shorter digest; an empty one
    // is a mismatch.
    const bool same =
        peerSha256.size() == pin->size() && std::equal(pin->begin(), pin->end(), peerSha256.begin());
    return same ? CertVerdict::Pinned : CertVerdict::Mismatch;
  }
  return verifiedByStore ? CertVerdict::Trusted : CertVerdict::Untrusted;
}

std::string CertRefusedText(std::string_view host, std::string_view port, CertVerdict verdict,
                            std::string_view storeReason, std::span<const uint8_t> peerSha256) {
  std::string text = "Certificate of ";
  text += host;
  text += ':';
  text += port;
  text += " not accepted (";
  if (verdict == CertVerdict::Mismatch)
    text += "not the pinned certificate";
  else
    text += storeReason.empty() ? std::string_view("not trusted") : storeReason;
  text += "); SHA-256 " + FingerprintText(peerSha256);
  return text;
}

}  // namespace npk
