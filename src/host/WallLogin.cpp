/*
 * Asks for one camera's password in a dialog that does not block the caller, and gives the result
 * to a callback. The dialog owns its widgets and deletes itself when closed. Two signals can
 * report its end, finished and destroyed, and both go through one shared holder of the callback,
 * so that the caller is answered a single time.
 */
#include "host/WallLogin.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "platform/DisplayText.h"

namespace npk {

void AskCameraPassword(QWidget* parent, const std::string& camera, const std::string& user,
                       std::function<void(std::optional<std::string>)> answer) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("CameraLogin"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Log in: %1").arg(DisplayText(camera)));
  auto* layout = new QVBoxLayout(dialog);
  auto* why = new QLabel(QStringLiteral("The cameras file can be read by others, so its passwords were not "
                                        "read. The password is kept until the viewer ends, never written."),
                         dialog);
  why->setWordWrap(true);
  layout->addWidget(why);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Camera:"), new QLabel(DisplayText(camera), dialog));
  if (!user.empty()) form->addRow(QStringLiteral("User:"), new QLabel(DisplayText(user), dialog));
  auto* password = new QLineEdit(dialog);
  password->setObjectName(QStringLiteral("CameraPassword"));
  password->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Password:"), password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Once, whichever way the dialog ends (also when its window goes first);
  // the typed text goes with it.
  auto pending = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(answer));
  // The callback is taken out of the holder before it is called. The destroyed signal that follows
  // a normal end, or a call made from within the answer, therefore finds it empty and returns.
  auto once = [pending](std::optional<std::string> result) {
    if (!*pending) return;
    const auto call = std::exchange(*pending, nullptr);
    call(std::move(result));
  };
  QObject::connect(dialog, &QDialog::finished, dialog, [password, once](int result) {
    // The text is copied before the field is cleared, and the field is cleared before the answer
    // runs, since the callback may do anything, such as open the next login.
    const std::string text = password->text().toStdString();
    password->clear();
    once(result == QDialog::Accepted ? std::optional<std::string>(text) : std::nullopt);
  });
  // A dialog deleted with its parent never emits finished, so this counts as a cancel. It captures
  // only the holder, because the dialog and its field are already being destroyed.
  QObject::connect(dialog, &QObject::destroyed, [once] { once(std::nullopt); });
  dialog->open();
  password->setFocus();
}

}  // namespace npk
