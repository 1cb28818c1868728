// The device service's answers and WS-Discovery's probe matches.
#include "onvif/OnvifAnswers.h"

namespace npk::onvif {

namespace {

// Text that is not a whole number, or that overflows an int, gives no value, so it stays distinct
// from a real 0.
std::optional<int> Number(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}

// The parts of a scope "onvif://www.onvif.org/KEY/VALUE" that we show.
void ReadScope(const QString& scope, TProbeMatch& m) {
  static const QString kPrefix = QStringLiteral("onvif://www.onvif.org/");
  if (!scope.startsWith(kPrefix, Qt::CaseInsensitive)) return;
  const QString rest = scope.mid(kPrefix.size());
  // The key must be non-empty and followed by a slash; a scope such as "Profile" alone, or one
  // starting with the slash, has nothing to show.
  const qsizetype slash = rest.indexOf(u'/');
  if (slash <= 0) return;
  const QString key = rest.left(slash).toLower();
  // Only the first slash separates key from value, so "location/city/North%20Gate" gives the key
  // "location" and the value "city North Gate". Decoding comes before the replacement, so an
  // escaped %2F turns into a space as well.
  const QString value =
      Printable(QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8()).replace(u'/', u' '));
  if (value.isEmpty()) return;
  QString* field = key == u"name"                            ? &m.name
                   : key == u"hardware"                      ? &m.hardware
                   : key == u"location"                      ? &m.location
                   : key == u"manufacturer" || key == u"mfr" ? &m.manufacturer
                                                             : nullptr;
  // The first scope of a kind wins; later ones, for instance a second location, do not overwrite
  // it.
  if (field && field->isEmpty()) *field = value;
}

// Each nested NextChild loop uses up the children of the current element before the outer loop
// goes on to its next sibling. Any child that is not read must therefore be skipped explicitly,
// and the same pattern runs through all the readers here.
void ReadProbeMatch(TXmlCursor& c, std::vector<TProbeMatch>& out) {
  TProbeMatch m;
  while (c.NextChild()) {
    if (c.Is(ns::kAddressing2004, u"EndpointReference") || c.Is(ns::kAddressing2005, u"EndpointReference")) {
      while (c.NextChild()) {
        if (c.Is(ns::kAddressing2004, u"Address") || c.Is(ns::kAddressing2005, u"Address"))
          m.endpoint = Printable(c.Text());
        else
          c.Skip();
      }
    } else if (c.Is(ns::kDiscovery, u"Types")) {
      for (TQualifiedName& q : c.QNames())
        if (m.types.size() < kMaxScopes) m.types.push_back(std::move(q));
    } else if (c.Is(ns::kDiscovery, u"Scopes")) {
      // A scope past the limit is neither stored nor searched for a name, so the shown fields
      // always come from scopes that are also in the list.
      for (const QString& s : SplitList(c.Text()))
        if (m.scopes.size() < kMaxScopes) {
          m.scopes.push_back(Printable(s, kMaxUrlChars));
          ReadScope(s, m);
        }
    } else if (c.Is(ns::kDiscovery, u"XAddrs")) {
      // XAddrs is a list in one text. An entry that is not an http or https URL is dropped on its
      // own, and the others keep their order, on which the choice of a device address depends.
      for (const QString& s : SplitList(c.Text()))
        if (m.xaddrs.size() < kMaxAddresses)
          if (auto url = UrlOf(s, {u"http", u"https"})) m.xaddrs.push_back(*url);
    } else {
      c.Skip();
    }
  }
  // A match without an endpoint cannot be told from another; without an
  // address it cannot be reached.
  if (!m.endpoint.isEmpty() && !m.xaddrs.empty() && out.size() < kMaxMatches) out.push_back(std::move(m));
}

// An unusable address becomes an empty URL rather than a failure, so one bad service entry does
// not spoil the whole answer.
QUrl ServiceUrl(TXmlCursor& c) {
  return UrlOf(c.Text(), {u"http", u"https"}).value_or(QUrl());
}

// tt:Device, tt:Media, ... of GetCapabilities: the XAddr child.
QUrl CapabilityAddress(TXmlCursor& c) {
  // The first usable XAddr is taken. While url is still empty, a later one may fill it, and an
  // empty result means that the service gave no usable address.
  QUrl url;
  while (c.NextChild()) {
    if (c.Is(ns::kSchema, u"XAddr") && url.isEmpty())
      url = ServiceUrl(c);
    else
      c.Skip();
  }
  return url;
}

}  // namespace

// One matching type is enough. The resolved namespace is compared along with the local name, so
// the prefix a device happens to use does not matter, and a "Device" type from another namespace
// does not count.
bool TProbeMatch::IsVideoDevice() const {
  for (const TQualifiedName& t : types)
    if ((t.ns == ns::kNetwork && t.local == u"NetworkVideoTransmitter") ||
        (t.ns == ns::kDevice && t.local == u"Device"))
      return true;
  return false;
}

// An answer whose matches were all dropped is still a success with an empty list; only a body that
// cannot be read as ProbeMatches is a failure.
TResult<std::vector<TProbeMatch>> ReadProbeMatches(const QByteArray& xml) {
  std::vector<TProbeMatch> matches;
  if (auto e = ReadSoapBody(xml, ns::kDiscovery, u"ProbeMatches", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          if (c.Is(ns::kDiscovery, u"ProbeMatch"))
            ReadProbeMatch(c, matches);
          else
            c.Skip();
        }
      }))
    return *e;
  return matches;
}

TResult<QDateTime> ReadSystemDateAndTime(const QByteArray& xml) {
  std::optional<int> year, month, day, hour, minute, second;
  // Reads the number children of Date or Time into the variables paired with their names. A part
  // that is missing or not a number leaves its variable without a value, which the check after
  // parsing relies on.
  const auto readParts = [](TXmlCursor& c,
                            std::initializer_list<std::pair<QStringView, std::optional<int>*>> parts) {
    while (c.NextChild()) {
      bool known = false;
      for (const auto& [name, value] : parts)
        if (c.Is(ns::kSchema, name)) {
          *value = Number(c.Text());
          known = true;
          break;
        }
      if (!known) c.Skip();
    }
  };
  const auto e = ReadSoapBody(xml, ns::kDevice, u"GetSystemDateAndTimeResponse", [&](TXmlCursor& c) {
    while (c.NextChild()) {
      // Only UTCDateTime is descended into; its siblings, such as a local time, are skipped so
      // that their Date and Time cannot be mistaken for UTC.
      if (!c.Is(ns::kDevice, u"SystemDateAndTime")) {
        c.Skip();
        continue;
      }
      while (c.NextChild()) {
        if (!c.Is(ns::kSchema, u"UTCDateTime")) {
          c.Skip();
          continue;
        }
        while (c.NextChild()) {
          if (c.Is(ns::kSchema, u"Date"))
            readParts(c, {{u"Year", &year}, {u"Month", &month}, {u"Day", &day}});
          else if (c.Is(ns::kSchema, u"Time"))
            readParts(c, {{u"Hour", &hour}, {u"Minute", &minute}, {u"Second", &second}});
          else
            c.Skip();
        }
      }
    }
  });
  if (e) return *e;
  // Hour, minute and second may rightly be 0, so presence is tested on the optionals and not on
  // the numbers.
  if (!year || !month || !day || !hour || !minute || !second)
    return TResult<QDateTime>::Failure(TFailure::Malformed,
                                       QStringLiteral("malformed answer: no UTC date and time"));
  // Qt checks the ranges: 30 February gives an invalid date, and 23:59:60 an invalid time, since
  // QTime has no leap second. Both are reported as malformed.
  const QDate date(*year, *month, *day);
  const QTime time(*hour, *minute, *second);
  if (!date.isValid() || !time.isValid())
    return TResult<QDateTime>::Failure(
        TFailure::Malformed, QStringLiteral("malformed answer: the UTC date and time are not valid"));
  return QDateTime(date, time, Qt::UTC);
}

TResult<TDeviceInformation> ReadDeviceInformation(const QByteArray& xml) {
  TDeviceInformation info;
  if (auto e = ReadSoapBody(xml, ns::kDevice, u"GetDeviceInformationResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          // Picks the target field by element name. Fields the device leaves out stay empty, and
          // that is not an error.
          QString* field = c.Is(ns::kDevice, u"Manufacturer")      ? &info.manufacturer
                           : c.Is(ns::kDevice, u"Model")           ? &info.model
                           : c.Is(ns::kDevice, u"FirmwareVersion") ? &info.firmware
                           : c.Is(ns::kDevice, u"SerialNumber")    ? &info.serial
                           : c.Is(ns::kDevice, u"HardwareId")      ? &info.hardwareId
                                                                   : nullptr;
          if (field)
            *field = Printable(c.Text());
          else
            c.Skip();
        }
      }))
    return *e;
  return info;
}

TResult<TServiceAddresses> ReadServices(const QByteArray& xml) {
  TServiceAddresses a;
  size_t services = 0;
  if (auto e = ReadSoapBody(xml, ns::kDevice, u"GetServicesResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          // The counter rises only for Service elements, because the name test comes first. Those
          // past the limit are skipped while the loop still walks to the end of the response.
          if (!c.Is(ns::kDevice, u"Service") || ++services > kMaxServices) {
            c.Skip();
            continue;
          }
          QString space;
          QUrl url;
          while (c.NextChild()) {
            if (c.Is(ns::kDevice, u"Namespace"))
              space = c.Text();
            else if (c.Is(ns::kDevice, u"XAddr"))
              url = ServiceUrl(c);
            else
              c.Skip();
          }
          // The field is chosen only after the whole Service element has been read, so Namespace
          // and XAddr may come in either order. A namespace not listed here is ignored.
          QUrl* field = space == ns::kDevice   ? &a.device
                        : space == ns::kMedia  ? &a.media
                        : space == ns::kMedia2 ? &a.media2
                        : space == ns::kPtz    ? &a.ptz
                        : space == ns::kEvents ? &a.events
                                               : nullptr;
          // The first usable address for a namespace stays. An entry with an unusable one leaves
          // the field empty, so a later entry can still fill it.
          if (field && field->isEmpty()) *field = url;
        }
      }))
    return *e;
  return a;
}

// Gives the same structure as ReadServices, but the services are told apart by element name
// instead of namespace. There is no case for media2, so that address stays empty here.
TResult<TServiceAddresses> ReadCapabilities(const QByteArray& xml) {
  TServiceAddresses a;
  if (auto e = ReadSoapBody(xml, ns::kDevice, u"GetCapabilitiesResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          if (!c.Is(ns::kDevice, u"Capabilities")) {
            c.Skip();
            continue;
          }
          while (c.NextChild()) {
            QUrl* field = c.Is(ns::kSchema, u"Device")   ? &a.device
                          : c.Is(ns::kSchema, u"Media")  ? &a.media
                          : c.Is(ns::kSchema, u"PTZ")    ? &a.ptz
                          : c.Is(ns::kSchema, u"Events") ? &a.events
                                                         : nullptr;
            if (field)
              *field = CapabilityAddress(c);
            else
              c.Skip();
          }
        }
      }))
    return *e;
  return a;
}

}  // namespace npk::onvif
