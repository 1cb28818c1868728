// The login panel for servers that ask for credentials (Basic or Digest, as
// the server's challenge says). The credentials stay in memory only; the
// connection keeps them (TServerPushConnection::SetLogin).
#include <QLineEdit>
#include <QPushButton>

#include "control/NPKaltoImpl.h"

namespace npk {

void TNPKaltoPlugin::BindAuthPanel() {
  connect(AuthOK, &QPushButton::clicked, this, &TNPKaltoPlugin::AuthOKClick);
  connect(AuthCancel, &QPushButton::clicked, this, &TNPKaltoPlugin::AuthCancelClick);
  // Enter in a field is OK, as in any login form; on a focused button it
  // presses that button. Esc is the form's key (FormKeyAction).
  for (QLineEdit* field : {UserIDedit, Passwordedit})
    connect(field, &QLineEdit::returnPressed, this, &TNPKaltoPlugin::AuthOKClick);
  AuthOK->setAutoDefault(true);
  AuthCancel->setAutoDefault(true);
}

void TNPKaltoPlugin::ShowAuthPanel() {
  Authpanel->move(5, 5);
  Authpanel->raise();
  Authpanel->show();
  // What the user types goes into the panel: the user id, or the password
  // when the id is known.
  (UserIDedit->text().isEmpty() ? UserIDedit : Passwordedit)->setFocus();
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
