#include "Unit1.h"

#include "MsgAccepter.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

TMsgAccepter *GMsgAccepter = nullptr;

namespace {
// A word-wrapped label grows downwards to show all its lines: 24 pixels hold two lines of the
// named face, but the face that stands in for it here may need more.
void FitLabelHeight(QLabel *label, int left, int top, int width, int height) {
  label->setGeometry(left, top, width, std::max(height, label->heightForWidth(width)));
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, int top) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(160, top, 75, 25);
  return button;
}

void SendTo(TMsgAccepter *accepter, std::uint32_t number, std::string_view description) {
  TNumberedMsg message = MakeNumberedMsg(number, description);
  accepter->Dispatch(message);
}
} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  // Dialog-style frame: fixed size, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("消息分发演示程序"));
  setFixedSize(260, 139);
  move(481, 302);
  QFont font;
  // The face the window names is rarely installed here; the CJK face installed with the
  // programs stands in for it rather than a Latin-only substitute.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(12);
  setFont(font);

  Label1 = new QLabel(QStringLiteral("《Korvane》示例代码"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setWordWrap(true);
  FitLabelHeight(Label1, 16, 32, 108, 24);

  btnMsg2000 = MakeButton(this, "btnMsg2000", QStringLiteral("消息 2000"), 24);
  btnMsg2001 = MakeButton(this, "btnMsg2001", QStringLiteral("消息 2001"), 64);
  btnMsg2002 = MakeButton(this, "btnMsg2002", QStringLiteral("消息 2002"), 104);
  setTabOrder(btnMsg2000, btnMsg2002);
  setTabOrder(btnMsg2002, btnMsg2001);

  connect(btnMsg2000, &QPushButton::clicked, this, [this] { btnMsg2000Click(btnMsg2000); });
  connect(btnMsg2001, &QPushButton::clicked, this, [this] { btnMsg2001Click(btnMsg2001); });
  connect(btnMsg2002, &QPushButton::clicked, this, [this] { btnMsg2002Click(btnMsg2002); });

  FormCreate(this);
}

TForm1::~TForm1() { FormDestroy(this); }

void TForm1::FormCreate(QObject *) { GMsgAccepter = new TMsgAccepter; }

void TForm1::FormDestroy(QObject *) {
  delete GMsgAccepter;
  GMsgAccepter = nullptr;
}

void TForm1::btnMsg2000Click(QObject *) { SendTo(GMsgAccepter, 2000, "Message 2000"); }

void TForm1::btnMsg2001Click(QObject *) { SendTo(GMsgAccepter, 2001, "Message 2001"); }

void TForm1::btnMsg2002Click(QObject *) { SendTo(GMsgAccepter, 2002, "Message 2002"); }
