// The media services' answers (media and media2): profiles and their URIs.
#include "onvif/OnvifAnswers.h"

namespace npk::onvif {

namespace {

// A ReferenceToken is at most 64 characters.
constexpr qsizetype kMaxTokenChars = 64;
// The largest width or height accepted. Side reads 16384 as it stands, but 16385, 0, a negative
// number or text that is no number all become 0, which means unknown.
constexpr int kMaxSide = 16384;

int Side(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok && n > 0 && n <= kMaxSide ? n : 0;
}

// tt:Resolution: Width and Height.
void ReadResolution(TXmlCursor& c, TMediaProfile& p) {
  while (c.NextChild()) {
    if (c.Is(ns::kSchema, u"Width"))
      p.width = Side(c.Text());
    else if (c.Is(ns::kSchema, u"Height"))
      p.height = Side(c.Text());
    else
      c.Skip();
  }
  // A size is known whole or not at all. A Width of 1920 with a Height of "abc" gives 1920 and 0,
  // and both then become 0.
  if (p.width == 0 || p.height == 0) p.width = p.height = 0;
}

// The video encoder's configuration (tt elements in both media services).
void ReadEncoder(TXmlCursor& c, TMediaProfile& p) {
  while (c.NextChild()) {
    if (c.Is(ns::kSchema, u"Encoding"))
      p.encoding = Printable(c.Text(), 16).toUpper();
    else if (c.Is(ns::kSchema, u"Resolution"))
      ReadResolution(c, p);
    else
      c.Skip();
  }
}

// A token of more than 64 characters becomes empty instead of being cut, because a shortened one
// would not match the device's profile when sent back in a URI request. Keep then drops that
// profile.
QString Token(const TXmlCursor& c) {
  const QString t = c.Attribute(u"token");
  return t.size() <= kMaxTokenChars ? Printable(t, kMaxTokenChars) : QString();
}

// Profiles without a token, and those past kMaxProfiles, are left out without an error. The list
// may therefore end up empty, which TOnvifCamera treats as a failure.
void Keep(std::vector<TMediaProfile>& out, TMediaProfile p) {
  if (!p.token.isEmpty() && out.size() < kMaxProfiles) out.push_back(std::move(p));
}

// The profiles of either media service: `space` names the service's
// namespace, readChild takes each child of a profile it knows (true) or not.
TResult<std::vector<TMediaProfile>> ReadProfileList(
    const QByteArray& xml, QStringView space,
    const std::function<bool(TXmlCursor&, TMediaProfile&)>& readChild) {
  std::vector<TMediaProfile> profiles;
  // An error wins over the profiles already collected: XML that breaks off after two good profiles
  // gives the error, not the two.
  if (auto e = ReadSoapBody(xml, space, u"GetProfilesResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          if (!c.Is(space, u"Profiles")) {
            c.Skip();
            continue;
          }
          TMediaProfile p;
          p.token = Token(c);
          // When readChild returns true it must have consumed the child, and when it returns false
          // it must not have touched it, since the child is skipped here.
          while (c.NextChild())
            if (!readChild(c, p)) c.Skip();
          Keep(profiles, std::move(p));
        }
      }))
    return *e;
  return profiles;
}

}  // namespace

TResult<std::vector<TMediaProfile>> ReadProfiles(const QByteArray& xml) {
  return ReadProfileList(xml, ns::kMedia, [](TXmlCursor& c, TMediaProfile& p) {
    if (c.Is(ns::kSchema, u"Name")) {
      p.name = Printable(c.Text());
    } else if (c.Is(ns::kSchema, u"VideoEncoderConfiguration")) {
      ReadEncoder(c, p);
    } else if (c.Is(ns::kSchema, u"PTZConfiguration")) {
      p.hasPtz = true;
      c.Skip();
    } else {
      return false;
    }
    return true;
  });
}

TResult<std::vector<TMediaProfile>> ReadMedia2Profiles(const QByteArray& xml) {
  return ReadProfileList(xml, ns::kMedia2, [](TXmlCursor& c, TMediaProfile& p) {
    if (c.Is(ns::kMedia2, u"Name")) {
      p.name = Printable(c.Text());
    } else if (c.Is(ns::kMedia2, u"Configurations")) {
      // Here the encoder and PTZ sit one level deeper than in the older service. This loop has to
      // consume each of them itself, as the lambda's result speaks for the Configurations element
      // as a whole.
      while (c.NextChild()) {
        if (c.Is(ns::kMedia2, u"VideoEncoder")) {
          ReadEncoder(c, p);
        } else if (c.Is(ns::kMedia2, u"PTZ")) {
          p.hasPtz = true;
          c.Skip();
        } else {
          c.Skip();
        }
      }
    } else {
      return false;
    }
    return true;
  });
}

TResult<QUrl> ReadMediaUri(const QByteArray& xml, TOperation op) {
  // op settles two separate things: the schemes allowed and where the URI sits. GetSnapshotUri,
  // for one, leaves both flags false: Uri inside MediaUri, with http or https.
  const bool stream = op == TOperation::GetStreamUri || op == TOperation::Media2GetStreamUri;
  const bool media2 = op == TOperation::Media2GetStreamUri || op == TOperation::Media2GetSnapshotUri;
  QString text;
  const TOperationInfo& info = InfoOf(op);
  const auto e = ReadSoapBody(xml, info.ns, info.answer, [&](TXmlCursor& c) {
    while (c.NextChild()) {
      if (media2 && c.Is(ns::kMedia2, u"Uri")) {
        text = c.Text(kMaxUrlChars);
      } else if (!media2 && c.Is(ns::kMedia, u"MediaUri")) {
        while (c.NextChild()) {
          if (c.Is(ns::kSchema, u"Uri"))
            text = c.Text(kMaxUrlChars);
          else
            c.Skip();
        }
      } else {
        c.Skip();
      }
    }
  });
  if (e) return *e;
  const std::optional<QUrl> url =
      stream ? UrlOf(text, {u"rtsp", u"rtsps"}) : UrlOf(text, {u"http", u"https"});
  if (!url)
    return TResult<QUrl>::Failure(
        TFailure::Malformed,
        text.isEmpty()
            ? QStringLiteral("malformed answer: no URI")
            : QStringLiteral("the device named a URI that cannot be used (%1)").arg(Printable(text, 120)));
  return *url;
}

}  // namespace npk::onvif
