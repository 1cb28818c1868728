// The form's design: every component with its design name, geometry and
// styles, as the form was drawn.
#include <QAction>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "control/NPKaltoImpl.h"
#include "control/PageParameters.h"
#include "display/HSListBox.h"
#include "display/PopupMenu.h"

namespace npk {

namespace {
QString Numbered(const char* stem, int n) {
  return QString::fromLatin1(stem) + QString::number(n);
}

// The palette colour alone is not enough: a child widget leaves its background to its parent
// unless autoFillBackground is on.
void Colour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}
}  // namespace

// Builds the whole widget tree. Each widget gets a parent, which deletes it, so the members are
// plain pointers. Order counts: the panels come first because later parts are children of
// Panel[1], and among siblings the one made later lies on top.
void TNPKaltoPlugin::BuildForm() {
  setObjectName(QStringLiteral("NPKaltoPlugin"));
  setWindowTitle(QStringLiteral("NPKaltoPlugin"));
  resize(712, 446);
  QFont formFont(QStringLiteral("MS Sans Serif"));
  formFont.setPointSize(8);
  setFont(formFont);

  // Panel arrays are indexed from 1, so the index, the number in the design name and the panel
  // number agree.
  for (int n = 1; n <= kPanels; ++n) {
    auto* panel = new TPanel(this, Numbered("Panel", n));
    panel->setFrameShape(QFrame::NoFrame);
    // The panels all start on the same rectangle, so this is only a starting place until they are
    // laid out.
    panel->setGeometry(0, 0, 185, 145);
    Panel[n] = panel;

    auto* caption = new TPanel(panel, Numbered("Companel", n));
    caption->setFrameShape(QFrame::Panel);
    caption->setFrameShadow(QFrame::Raised);
    // The caption takes 17 pixels at the top and the alarm strip 17 at the bottom; with both
    // showing, a panel 145 high keeps 145 - 17 - 17 = 111 for the rest.
    caption->setFixedHeight(17);
    SetAlign(caption, TAlign::alTop);
    Companel[n] = caption;

    auto* strip = new TPanel(panel, Numbered("panListBox", n));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(17);
    SetAlign(strip, TAlign::alBottom);
    panListBox[n] = strip;

    // Each strip holds two lists: new alarm lines are staged in lstHidden, then merged into
    // lstVisible, so the user sees only the merged result.
    auto* visible = new THSListBox(strip);
    visible->setObjectName(Numbered("lstVisible", n));
    visible->setGeometry(0, 0, 185, 17);
    lstVisible[n] = visible;
    auto* hidden = new THSListBox(strip);
    hidden->setObjectName(Numbered("lstHidden", n));
    hidden->hide();
    lstHidden[n] = hidden;

    auto* image = new TImage(panel, Numbered("Image", n));
    // The Tag lets a mouse handler, which is given just the TImage, tell which panel was hit.
    image->Tag = n;
    Image[n] = image;

    // The form spells the first three labels differently from the rest.
    auto* label = new QLabel(QStringLiteral("      "), panel);
    // Object name lookups are case-sensitive, so panel 3 is found as "Comlabel3" but panel 4 as
    // "ComLabel4".
    label->setObjectName(Numbered(n <= 3 ? "Comlabel" : "ComLabel", n));
    Colour(label, Qt::yellow);
    label->hide();
    Comlabel[n] = label;
  }

  // A drawing surface that is not meant to be seen: StripPicture hands out its picture for the
  // frame path to draw into. Tag 0 keeps it apart from the panel images, which count from 1.
  Tempimage = new TImage(Panel[1], QStringLiteral("Tempimage"));
  Tempimage->Tag = 0;
  Tempimage->hide();

  // Being a child of Panel[1] made after its image, the box lies over the picture and disappears
  // whenever that panel is hidden.
  Aboutpanel = new TPanel(Panel[1], QStringLiteral("Aboutpanel"));
  Colour(Aboutpanel, Qt::white);
  Aboutpanel->setGeometry(32, 72, 193, 105);
  Aboutpanel->SetCaption("Aboutpanel");
  Aboutpanel->ShowCaption = false;  // the labels say it all; nothing is drawn under them
  Label1 = new QLabel(QStringLiteral("NPKalto ActiveX"), Aboutpanel);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont big = Label1->font();
  big.setPixelSize(16);
  Label1->setFont(big);
  Label1->setGeometry(8, 4, 177, 20);
  Label2 = new QLabel(Aboutpanel);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(8, 28, 177, 16);
  Label3 = new QLabel(QStringLiteral("NPKalto developers"), Aboutpanel);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setGeometry(8, 48, 177, 16);
  Button3 = new QPushButton(QStringLiteral("OK"), Aboutpanel);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setGeometry(60, 72, 75, 25);
  // Hidden explicitly, because a child that is not would appear together with its parent.
  Aboutpanel->hide();

  // A child of the form, not of a panel, and made after the panels, so it lies above them and does
  // not depend on any one being visible.
  Authpanel = new TPanel(this, QStringLiteral("Authpanel"));
  Colour(Authpanel, QColor(192, 192, 192));
  Authpanel->setFrameShape(QFrame::Panel);
  Authpanel->setFrameShadow(QFrame::Raised);
  Authpanel->setGeometry(5, 5, 217, 129);
  // The title and the two field labels are never changed later through a member, so only their
  // parent holds them.
  auto* authTitle = new QLabel(QStringLiteral("User ID and Password required"), Authpanel);
  QFont bold = authTitle->font();
  bold.setBold(true);
  authTitle->setFont(bold);
  authTitle->setGeometry(8, 6, 201, 16);
  auto* userLabel = new QLabel(QStringLiteral("User ID"), Authpanel);
  userLabel->setGeometry(8, 32, 60, 16);
  UserIDedit = new QLineEdit(Authpanel);
  UserIDedit->setObjectName(QStringLiteral("UserIDedit"));
  UserIDedit->setGeometry(72, 30, 137, 21);
  auto* passLabel = new QLabel(QStringLiteral("Password"), Authpanel);
  passLabel->setGeometry(8, 60, 60, 16);
  Passwordedit = new QLineEdit(Authpanel);
  Passwordedit->setObjectName(QStringLiteral("Passwordedit"));
  // Masks only what is drawn; text() still returns the password as typed.
  Passwordedit->setEchoMode(QLineEdit::Password);
  Passwordedit->setGeometry(72, 58, 137, 21);
  AuthOK = new QPushButton(QStringLiteral("OK"), Authpanel);
  AuthOK->setObjectName(QStringLiteral("AuthOK"));
  AuthOK->setGeometry(32, 92, 75, 25);
  AuthCancel = new QPushButton(QStringLiteral("Cancel"), Authpanel);
  AuthCancel->setObjectName(QStringLiteral("AuthCancel"));
  AuthCancel->setGeometry(116, 92, 75, 25);
  // The hidden state carries meaning: CredentialsPending reports a login as pending whenever this
  // panel is not hidden, so it has to start hidden.
  Authpanel->hide();

  Button1 = new QPushButton(QStringLiteral("Start"), Panel[1]);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, 24, 60, 22);
  Button2 = new QPushButton(QStringLiteral("Abort"), Panel[1]);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(72, 24, 60, 22);
  Edit1 = new QLineEdit(Panel[1]);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(136, 24, 400, 22);
  // QLineEdit cuts longer text to this length, whether typed, pasted or set by code.
  Edit1->setMaxLength(static_cast<int>(kMaxUrlLength));  // what a URL may be

  StatusBar1 = new TStatusBar(this, QStringLiteral("StatusBar1"));
  SetAlign(StatusBar1, TAlign::alBottom);
  // The bar's own menu: its message whole, however narrow the panel.
  CopyMessage1 = new QAction(QStringLiteral("Copy Message"), StatusBar1);
  CopyMessage1->setObjectName(QStringLiteral("CopyMessage1"));
  StatusBar1->addAction(CopyMessage1);
  // With this policy Qt builds the right-click menu from the widget's own actions, so adding the
  // action above is all the menu needs.
  StatusBar1->setContextMenuPolicy(Qt::ActionsContextMenu);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  QMenu* cameras = PopupMenu1->addMenu(QStringLiteral("Change Camera"));
  cameras->setObjectName(QStringLiteral("ChangeCamera1"));
  std::vector<QAction*> cameraItems;
  for (int n = 1; n <= kPanels; ++n) {
    auto* item = new QAction(QString::number(n), cameras);
    item->setObjectName(QStringLiteral("N%11").arg(n));
    item->setData(n);  // the item's Tag
    CameraItem[n] = item;
    cameraItems.push_back(item);
  }
  AddItemsInColumns(cameras, cameraItems, 8);  // item "9" starts the second column
  // Appends to the end of PopupMenu1, so the order of the calls below is the order the user sees.
  auto addItem = [this](const char* name, const char* caption, bool checkable) {
    QAction* a = PopupMenu1->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
  };
  // The three resolution items share no action group, so checking one does not uncheck the others;
  // MarkResolution sets all three together for that reason.
  HIRes1 = addItem("HIRes1", "HIRes", true);
  MEDRes1 = addItem("MEDRes1", "MEDRes", true);
  LOWRes1 = addItem("LOWRes1", "LOWRes", true);
  Colour1 = addItem("Colour1", "Colour", true);
  // Colour starts as the checked choice and Monochrome unchecked; these two are not grouped
  // either, so code that switches must set both.
  Colour1->setChecked(true);
  Monochrome1 = addItem("Monochrome1", "Monochrome", true);
  PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
  STOP1 = addItem("STOP1", "STOP", false);
  Start1 = addItem("Start1", "Start", false);
  Start1->setVisible(false);  // offered after STOP, in its place
  PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
  About1 = addItem("About1", "About", false);
}

}  // namespace npk
