#include "UMainForm.h"

#include "ActiveButton.h"
#include "ActiveCheckBox.h"
#include "ActiveRadioButton.h"
#include "ImagePanel.h"
#include "Picture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <algorithm>

namespace {
// The window colour 6697728: red 0, green 51, blue 102.
constexpr TColor WindowColor = 6697728;

QFont DialogFont() {
  QFont font;
  // The design face first; where it is missing, a CJK face that the install script brings.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(12);
  return font;
}

// The pictures are embedded; a missing one is a build fault and is reported as an error.
const TPicture &LoadPicture(TPicture &Holder, const char *Name) {
  Holder.LoadFromFile(QStringLiteral(":/pictrl/images/") + QLatin1String(Name));
  return Holder;
}
} // namespace

TLabel::TLabel(QWidget *AOwner) : QLabel(AOwner) {}

void TLabel::mousePressEvent(QMouseEvent *Event) {
  // The second press of a double click is handled as the double click.
  if (Event->flags() & Qt::MouseEventCreatedDoubleClick)
    return;
  if (Event->button() == Qt::LeftButton)
    FClickPending = true;
}

void TLabel::mouseReleaseEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton || !FClickPending)
    return;
  FClickPending = false;
  if (rect().contains(Event->position().toPoint()) && FOnClick)
    FOnClick(this);
}

void TLabel::mouseDoubleClickEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton)
    return;
  FClickPending = false;
  if (FOnDblClick)
    FOnDblClick(this);
}

QString ApplicationTitle() { return ApplicationTitleOf(QCoreApplication::applicationFilePath()); }

QString ApplicationTitleOf(const QString &ExePath) {
  const QString name = QFileInfo(ExePath).completeBaseName();
  if (name.isEmpty())
    return name;
  return name.left(1) + name.mid(1).toLower();
}

// A fixed dialog frame: title and close button only, not resizable. It stays an ordinary
// top-level window so that closing it ends the program.
TMainForm::TMainForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  Q_INIT_RESOURCE(pictrl);
  setWindowTitle(QStringLiteral("《Korvane》自制组件示例程序"));
  setFixedSize(322, 309);
  move(340, 235);
  setFont(DialogFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ColorToQColor(WindowColor));
  setPalette(pal);
  setAutoFillBackground(true);

  const auto makeLabel = [this](const QString &text, int left, int top, int width) {
    auto *label = new TLabel(this);
    label->setText(text);
    label->setFont(DialogFont());
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, QColor(255, 255, 0));
    lp.setColor(QPalette::Window, ColorToQColor(WindowColor));
    label->setPalette(lp);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The design height of 12 pixels cuts the descent of this font; keep the top, grow down.
    label->setGeometry(left, top, width, std::max(12, label->fontMetrics().height()));
    return label;
  };
  Label1 = makeLabel(QStringLiteral("匿名登录"), 146, 145, 48);
  Label1->SetOnClick([this](QObject *s) { Label1Click(s); });
  Label1->SetOnDblClick([this](QObject *s) { Label1Click(s); });
  Label2 = makeLabel(QStringLiteral("登录到 A 服务器"), 130, 185, 90);
  Label2->SetOnClick([this](QObject *s) { Label2Click(s); });
  Label2->SetOnDblClick([this](QObject *s) { Label2DblClick(s); });
  Label3 = makeLabel(QStringLiteral("登录到 B 服务器"), 130, 201, 90);
  Label3->SetOnClick([this](QObject *s) { Label3Click(s); });
  Label3->SetOnDblClick([this](QObject *s) { Label3DblClick(s); });

  TPicture pic;
  ActiveButton1 = new TActiveButton(this);
  ActiveButton1->SetBounds(112, 248, 95, 44);
  ActiveButton1->SetPicOnMouseIn(LoadPicture(pic, "login_over.png"));
  ActiveButton1->SetPicOnMouseDown(LoadPicture(pic, "login_down.png"));
  ActiveButton1->SetPicDisabled(LoadPicture(pic, "login_disabled.png"));
  ActiveButton1->SetPicNormal(LoadPicture(pic, "login_normal.png"));
  ActiveButton1->SetAutoSize(true);
  ActiveButton1->SetOnClick([this](QObject *s) { ActiveButton1Click(s); });
  // The caption is part of the picture, so assistive technology needs the name given.
  ActiveButton1->setAccessibleName(QStringLiteral("登录"));

  ImagePanel1 = new TImagePanel(this);
  ImagePanel1->SetBounds(104, 16, 110, 109);
  ImagePanel1->SetPicture(LoadPicture(pic, "illustration.png"));
  ImagePanel1->SetAutoSize(true);
  ImagePanel1->SetAlignment(taLeftJustify);
  ImagePanel1->setAccessibleName(QStringLiteral("插图"));

  ActiveCheckBox1 = new TActiveCheckBox(this);
  ActiveCheckBox1->SetBounds(128, 144, 13, 13);
  ActiveCheckBox1->SetPicOnMouseIn(LoadPicture(pic, "box_over.png"));
  ActiveCheckBox1->SetPicOnMouseDown(LoadPicture(pic, "box_down.png"));
  ActiveCheckBox1->SetPicNormal(LoadPicture(pic, "box_normal.png"));
  ActiveCheckBox1->SetPicNormalChecked(LoadPicture(pic, "tick_normal.png"));
  ActiveCheckBox1->SetPicOnMouseInChecked(LoadPicture(pic, "tick_over.png"));
  ActiveCheckBox1->SetPicOnMouseDownChecked(LoadPicture(pic, "tick_down.png"));
  ActiveCheckBox1->SetAutoSize(true);
  ActiveCheckBox1->SetChecked(false);
  // The boxes are named by the labels beside them, which are what a user reads as their text.
  ActiveCheckBox1->setAccessibleName(Label1->text());

  const auto makeRadio = [this, &pic](int top, bool checked) {
    auto *radio = new TActiveRadioButton(this);
    radio->SetBounds(112, top, 13, 13);
    radio->SetPicOnMouseIn(LoadPicture(pic, "box_over.png"));
    radio->SetPicOnMouseDown(LoadPicture(pic, "box_down.png"));
    radio->SetPicNormal(LoadPicture(pic, "box_normal.png"));
    radio->SetPicNormalChecked(LoadPicture(pic, "dot_normal.png"));
    radio->SetPicOnMouseInChecked(LoadPicture(pic, "dot_over.png"));
    radio->SetPicOnMouseDownChecked(LoadPicture(pic, "dot_down.png"));
    radio->SetAutoSize(true);
    radio->SetChecked(checked);
    radio->SetGroupIndex(0);
    return radio;
  };
  ActiveRadioButton1 = makeRadio(184, true);
  ActiveRadioButton1->setAccessibleName(Label2->text());
  ActiveRadioButton2 = makeRadio(200, false);
  ActiveRadioButton2->setAccessibleName(Label3->text());
}

TMainForm::~TMainForm() = default;

void TMainForm::Label1Click(QObject *) { ActiveCheckBox1->SetChecked(!ActiveCheckBox1->Checked()); }

void TMainForm::Label2Click(QObject *) { ActiveRadioButton1->SetChecked(true); }

void TMainForm::Label2DblClick(QObject *) { ActiveRadioButton1->SetChecked(true); }

void TMainForm::Label3Click(QObject *) { ActiveRadioButton2->SetChecked(true); }

void TMainForm::Label3DblClick(QObject *) { ActiveRadioButton2->SetChecked(true); }

QString TMainForm::LoginMessage() const {
  QString text = ActiveCheckBox1->Checked() ? QStringLiteral("开始匿名登陆") : QStringLiteral("非匿名登陆");
  if (ActiveRadioButton1->Checked())
    text += QStringLiteral("到 A 服务器");
  else if (ActiveRadioButton2->Checked())
    text += QStringLiteral("到 B 服务器");
  return text;
}

void TMainForm::ActiveButton1Click(QObject *) { ShowMessage(LoginMessage()); }

void TMainForm::ShowMessage(const QString &Text) {
  // No parent: the box is centred on the screen and modal to the whole application.
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), Text, QMessageBox::Ok);
  box.exec();
}
