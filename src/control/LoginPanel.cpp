// The login panel for servers that ask for credentials (Basic or Digest, as
// the server's challenge says). The credentials stay in memory only; the
// connection keeps them (TServerPushConnection::SetLogin).
#include <QLineEdit>

#include "control/NPKaltoImpl.h"

namespace npk {

void TNPKaltoPlugin::ShowAuthPanel() {
  Authpanel->move(5, 5);
  Authpanel->raise();
  Authpanel->show();
}

void TNPKaltoPlugin::AuthOKClick() {
  Connection.SetLogin(UserIDedit->text().toStdString(), Passwordedit->text().toStdString());
  Authpanel->hide();
  RestartURL();
}

void TNPKaltoPlugin::AuthCancelClick() {
  Authpanel->hide();
  // The stream goes on as before: the attempt the panel held, when due.
  Connection.ResumeAfterLogin();
}

}  // namespace npk
