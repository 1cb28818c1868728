/*
 * Checks how a SHA-256 certificate fingerprint is printed, read back and used to judge a peer. One
 * fixed byte pattern feeds the first two tests, so the expected text and verdicts can be worked
 * out by hand. Parsing is tried on accepted and refused spellings, then the verdict on
 * combinations of chain result and pin. The last test joins both halves: the openssl tool makes a
 * certificate and prints its fingerprint, and the parsed text has to match the digest Qt computes
 * from the same file.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>

#include "net/CertPin.h"

using namespace npk;

namespace {

Sha256 Counting() {
  Sha256 d{};
  // The cast wraps at 256: byte 3 is 27 (1B), while byte 31 is 279 and becomes 23 (17). High bytes
  // such as FC at index 28 bring letters into the text too.
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 9);
  return d;
}

}  // namespace

TEST(CertFingerprint, ReadsWhatOpensslPrints) {
  const std::string colons = FingerprintText(Counting());
  ASSERT_EQ(colons.substr(0, 12), "00:09:12:1B:");
  std::string bare;
  for (char c : colons)
    if (c != ':') bare += c;
  const struct {
    std::string text;
    bool ok;
  } rows[] = {
      {colons, true},
      {"sha256 Fingerprint=" + colons, true},
      {"SHA256 Fingerprint=" + colons, true},
      {bare, true},
      {QString::fromStdString(bare).toLower().toStdString(), true},
      {" " + colons + " ", true},
      {colons.substr(3), false},                           // a byte short
      {colons + ":00", false},                             // a byte long
      {"0" + colons.substr(0, colons.size() - 1), false},  // a separator inside a pair
      {"sha1 Fingerprint=" + colons, false},
      {colons.substr(0, colons.size() - 1) + "G", false},
      {"", false},
  };
  for (const auto& r : rows) {
    const auto pin = ParseCertFingerprint(r.text);
    EXPECT_EQ(pin.has_value(), r.ok) << r.text;
    // Refused rows leave the optional empty, so it is only dereferenced when a value came back.
    if (pin) {
      EXPECT_EQ(*pin, Counting()) << r.text;
    }
  }
}

TEST(CertFingerprint, APinDecidesAlone) {
  const Sha256 peer = Counting();
  Sha256 other = peer;
  // One bit in the last byte differs, so a comparison that stopped early would take this pin for a
  // match.
  other[31] ^= 1;
  const struct {
    bool verified;
    std::optional<Sha256> pin;
    CertVerdict verdict;
  } rows[] = {
      {true, std::nullopt, CertVerdict::Trusted}, {false, std::nullopt, CertVerdict::Untrusted},
      {false, peer, CertVerdict::Pinned},         {true, peer, CertVerdict::Pinned},
      {false, other, CertVerdict::Mismatch},      {true, other, CertVerdict::Mismatch},
  };
  for (const auto& r : rows) EXPECT_EQ(JudgeCertificate(r.verified, peer, r.pin), r.verdict);
  // An empty peer digest matches no pin, and a verified chain does not make up for that.
  EXPECT_EQ(JudgeCertificate(true, std::span<const uint8_t>(), peer), CertVerdict::Mismatch);

  EXPECT_EQ(
      CertRefusedText("127.0.0.1", "8443", CertVerdict::Untrusted,
                      "The certificate is self-signed, and untrusted", peer),
      "Certificate of 127.0.0.1:8443 not accepted (The certificate is self-signed, and untrusted); SHA-256 " +
          FingerprintText(peer));
  // On a mismatch the reason passed in is left out and the pin is named instead.
  EXPECT_EQ(
      CertRefusedText("h", "443", CertVerdict::Mismatch, "ignored", peer),
      "Certificate of h:443 not accepted (not the pinned certificate); SHA-256 " + FingerprintText(peer));
}

TEST(CertFingerprint, MatchesTheDigestOfARealCertificate) {
  if (QStandardPaths::findExecutable("openssl").isEmpty()) GTEST_SKIP() << "openssl is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
  QProcess make;
  make.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                         "/CN=127.0.0.1", "-days", "2", "-keyout", key, "-out", cert});
  ASSERT_TRUE(make.waitForFinished(60000));
  ASSERT_EQ(make.exitCode(), 0);
  QProcess print;
  print.start(QStringLiteral("openssl"), {"x509", "-in", cert, "-noout", "-fingerprint", "-sha256"});
  ASSERT_TRUE(print.waitForFinished(30000));
  const std::string printed = print.readAllStandardOutput().trimmed().toStdString();
  const auto pin = ParseCertFingerprint(printed);
  ASSERT_TRUE(pin.has_value()) << printed;

  const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
  ASSERT_EQ(certs.size(), 1);
  const QByteArray digest = certs.front().digest(QCryptographicHash::Sha256);
  // The span borrows the bytes of digest, which therefore has to outlive it.
  const std::span<const uint8_t> peer(reinterpret_cast<const uint8_t*>(digest.constData()),
                                      static_cast<size_t>(digest.size()));
  // Passing false for the chain result leaves the pin as the only way to Pinned.
  EXPECT_EQ(JudgeCertificate(false, peer, pin), CertVerdict::Pinned);
}
