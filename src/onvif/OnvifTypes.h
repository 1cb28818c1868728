// What a device tells us, as plain values, and how a call can fail. The
// parsers fill these from untrusted answers; every list is bounded and every
// text has been read by name and namespace.
#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

#include "onvif/OnvifXml.h"

namespace npk::onvif {

// Bounds on what one answer may list; the rest is ignored.
inline constexpr size_t kMaxProfiles = 32;
inline constexpr size_t kMaxPresets = 256;
inline constexpr size_t kMaxServices = 64;
inline constexpr size_t kMaxAddresses = 16;  // XAddrs of one probe match
inline constexpr size_t kMaxScopes = 64;
inline constexpr size_t kMaxMatches = 64;        // probe matches in one datagram
inline constexpr size_t kMaxNotifications = 64;  // messages in one pull
inline constexpr size_t kMaxSimpleItems = 16;    // source or data items of one message
inline constexpr qsizetype kMaxNameChars = 256;
inline constexpr qsizetype kMaxUrlChars = 2048;

enum class TFailure {
  Invalid = 0,
  Network,       // no connection, refused, reset
  Timeout,       // no whole answer within the call's time
  TooLarge,      // an answer over kMaxAnswerBytes
  Malformed,     // not XML, not SOAP, or not the answer asked for
  Fault,         // the device answered with a SOAP fault
  LoginRefused,  // the device refused the credentials (or asked for some)
  Redirected,    // sent elsewhere; not followed
  Unsupported,   // the device lacks the service
};

struct TError {
  TFailure kind = TFailure::Invalid;
  QString reason;  // for people: what failed, without secrets
};

// A value or why there is none.
template <class T>
class TResult {
 public:
  TResult(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  TResult(TError error) : error_(std::move(error)) {}
  static TResult Failure(TFailure kind, QString reason) { return TResult(TError{kind, std::move(reason)}); }
  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const TError& error() const { return error_; }

 private:
  std::optional<T> value_;
  TError error_;
};

struct TNothing {};

// One answer to a WS-Discovery probe.
struct TProbeMatch {
  QString endpoint;  // the endpoint reference's address ("urn:uuid:..."); identifies the device
  std::vector<TQualifiedName> types;
  std::vector<QString> scopes;
  std::vector<QUrl> xaddrs;  // device service addresses, as the device named them
  // From the scopes (onvif://www.onvif.org/name/..., .../hardware/..., ...).
  QString name, hardware, location, manufacturer;
  bool IsVideoDevice() const;
};

struct TDeviceInformation {
  QString manufacturer, model, firmware, serial, hardwareId;
};

// Where the device's services are; empty for a service it does not have.
struct TServiceAddresses {
  QUrl device, media, media2, ptz, events;
};

struct TMediaProfile {
  QString token, name;
  QString encoding;  // "H264", "H265", "JPEG", "MPEG4", as the device names it
  int width = 0, height = 0;
  bool hasPtz = false;  // the profile carries a PTZ configuration
};

struct TPtzPreset {
  QString token, name;
};

// A reference to a pull point (or any WS-Addressing endpoint): its address,
// and the reference parameters that every message to it must carry, as the
// elements' nodes (written again by our own writer, never copied as text).
struct TEndpointReference {
  QUrl address;
  TXmlFragment referenceParameters;
};

struct TSubscription {
  TEndpointReference reference;
  QDateTime currentTime, terminationTime;  // the device's clock; invalid when not given
};

struct TSimpleItem {
  QString name, value;
};

struct TNotification {
  TQualifiedName topic;  // ns: the topic set's namespace; local: the path ("VideoSource/MotionAlarm")
  QString operation;     // "Initialized", "Changed", "Deleted" or empty
  std::vector<TSimpleItem> source, data;
};

struct TPullResult {
  QDateTime currentTime, terminationTime;
  std::vector<TNotification> messages;
};

// The motion state a notification carries: its source ("topic|token=..")
// and whether motion is on. nullopt when it is not a motion message we know.
struct TMotionItem {
  QString source;
  bool on = false;
  bool deleted = false;
};
std::optional<TMotionItem> MotionOf(const TNotification& message);

}  // namespace npk::onvif
