// Whether an HTTPS camera's certificate is accepted: verified against the
// system's store, or, for a self-signed camera, pinned by the SHA-256
// fingerprint of its certificate (setting "certfingerprint", settings file
// only). Pure: the TLS layer brings the verification result and the digest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace npk {

using Sha256 = std::array<uint8_t, 32>;

// 64 hexadecimal digits in any case, optionally in pairs separated by ":"
// or blanks (as `openssl x509 -fingerprint -sha256` prints them, with or
// without its "sha256 Fingerprint=" prefix). None for anything else, so a
// mistyped pin never silently accepts or refuses.
std::optional<Sha256> ParseCertFingerprint(std::string_view text);

// "AB:CD:..." (upper case, colon-separated), as openssl prints it.
std::string FingerprintText(std::span<const uint8_t> digest);

enum class CertVerdict {
  Invalid,
  Trusted,    // verified against the system's store, no pin set
  Pinned,     // the pin matches, whatever the store says
  Untrusted,  // no pin, and the store does not vouch for it
  Mismatch,   // a pin is set and this is not its certificate
};

// A pin, when set, decides alone: the camera is the one whose certificate it
// names, and no other, even one the store trusts.
CertVerdict JudgeCertificate(bool verifiedByStore, std::span<const uint8_t> peerSha256,
                             const std::optional<Sha256>& pin);

// The message panel's text for a refused certificate, with the presented
// certificate's fingerprint so that a user who trusts this camera can pin
// it: "Certificate of HOST:PORT not accepted (WHY); SHA-256 AB:CD:...".
// WHY is the store's reason for Untrusted, "not the pinned certificate" for
// Mismatch.
std::string CertRefusedText(std::string_view host, std::string_view port, CertVerdict verdict,
                            std::string_view storeReason, std::span<const uint8_t> peerSha256);

}  // namespace npk
