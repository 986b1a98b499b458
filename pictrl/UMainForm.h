#pragma once
// The mock log-in window that shows the picture controls at work.
#include <QLabel>
#include <QString>
#include <functional>

class TActiveButton;
class TActiveCheckBox;
class TActiveRadioButton;
class TImagePanel;

// A text label with the system's click rules: a click is a left press and a left release
// inside; the second press of a double click gives a double click and no click.
class TLabel : public QLabel {
  Q_OBJECT
public:
  explicit TLabel(QWidget *AOwner = nullptr);

  void SetOnClick(std::function<void(QObject *Sender)> Value) { FOnClick = std::move(Value); }
  void SetOnDblClick(std::function<void(QObject *Sender)> Value) { FOnDblClick = std::move(Value); }

protected:
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
  bool FClickPending = false;
  std::function<void(QObject *Sender)> FOnClick;
  std::function<void(QObject *Sender)> FOnDblClick;
};

// The toolkit's default application title: the executable's base name with its first
// letter as it is and every letter after it in lower case ("pictrl", "PICTRL.EXE" -> "Pictrl").
QString ApplicationTitleOf(const QString &ExePath);
QString ApplicationTitle();

class TMainForm : public QWidget {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  // The window's controls; the window owns them.
  TActiveButton *ActiveButton1 = nullptr;
  TImagePanel *ImagePanel1 = nullptr;
  TActiveCheckBox *ActiveCheckBox1 = nullptr;
  TLabel *Label1 = nullptr;
  TActiveRadioButton *ActiveRadioButton1 = nullptr;
  TActiveRadioButton *ActiveRadioButton2 = nullptr;
  TLabel *Label2 = nullptr;
  TLabel *Label3 = nullptr;

  void Label1Click(QObject *Sender);
  void Label2Click(QObject *Sender);
  void Label2DblClick(QObject *Sender);
  void Label3Click(QObject *Sender);
  void Label3DblClick(QObject *Sender);
  void ActiveButton1Click(QObject *Sender);

  // The text the log-in button reports for the current choices.
  QString LoginMessage() const;

protected:
  // A modal box with one OK button and no icon, titled with the application title.
  virtual void ShowMessage(const QString &Text);
};
