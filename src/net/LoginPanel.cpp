// The login panel for servers that ask for Basic credentials. The
// credentials stay in memory only.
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
  Authpanel->hide();
  RestartURL();
}

void TNPKaltoPlugin::AuthCancelClick() {
  Authpanel->hide();
}

}  // namespace npk
