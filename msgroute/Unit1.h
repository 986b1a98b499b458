#pragma once
// The dispatch demo window: three buttons that send the messages 2000, 2001 and 2002 to the
// one accepter, which exists while the window does.
#include <QWidget>

class QLabel;
class QPushButton;
class TMsgAccepter;

extern TMsgAccepter *GMsgAccepter;

class TForm1 : public QWidget {
  Q_OBJECT
public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  QLabel *Label1;
  QPushButton *btnMsg2000;
  QPushButton *btnMsg2001;
  QPushButton *btnMsg2002;

  void FormCreate(QObject *Sender);
  void FormDestroy(QObject *Sender);
  void btnMsg2000Click(QObject *Sender);
  void btnMsg2001Click(QObject *Sender);
  void btnMsg2002Click(QObject *Sender);
};
