// The login panel for servers that ask for credentials (Basic or Digest, as
// the server's challenge says). The credentials stay in memory only.
#include <QLineEdit>

#include "control/NPKaltoImpl.h"

namespace npk {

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
