// The login panel for servers that ask for credentials (Basic or Digest, as
// the server's challenge says). The credentials stay in memory only.
#include <QLineEdit>

#include "control/NPKaltoImpl.h"
#include "net/UrlModel.h"
#include "platform/TextConv.h"

namespace npk {

void TNPKaltoPlugin::ScopeLoginToUrl(const std::optional<UrlUserInfo>& userInfo) {
  // Where the next connection goes (CheckforPort's rules, on copies).
  std::string host = HostText, port = PortText;
  SplitHostPort(host, port, Scheme);
  const std::string origin =
      std::string(Scheme == UrlScheme::Https ? "https://" : "http://") + LowerCase(host) + ":" + port;
  const std::string urlUserInfo = userInfo ? userInfo->user + ":" + userInfo->password + "@" : std::string();
  const bool newOrigin = origin != LoginOrigin;
  if (newOrigin) {
    // Another camera: nothing of the old one's login may reach it, not even
    // from the panel that asked for it.
    LoginOrigin = origin;
    Login.Clear();
    UserIDedit->clear();
    Passwordedit->clear();
    Authpanel->hide();
  } else if (urlUserInfo == LoginUrlUserInfo) {
    return;  // the same URL's credentials again: the login stays as it is
  }
  LoginUrlUserInfo = urlUserInfo;
  UserID = userInfo ? userInfo->user : std::string();
  Password = userInfo ? userInfo->password : std::string();
  Login.Set(UserID, Password);
}

void TNPKaltoPlugin::ShowAuthPanel() {
  Authpanel->move(5, 5);
  Authpanel->raise();
  Authpanel->show();
}

void TNPKaltoPlugin::AuthOKClick() {
  UserID = UserIDedit->text().toStdString();
  Password = Passwordedit->text().toStdString();
  Login.Set(UserID, Password);
  Authpanel->hide();
  HeldDelayMs = -1;
  RestartURL();
}

void TNPKaltoPlugin::AuthCancelClick() {
  Authpanel->hide();
  // The stream goes on as before: the attempt the panel held, when due.
  ResumeAfterLogin();
}

}  // namespace npk
