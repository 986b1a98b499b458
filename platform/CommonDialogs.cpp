#include "CommonDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QVBoxLayout>

#include "CodePage.h"

#include <iterator>

namespace {

// Texts typed into the find and replace fields go out in the process code page; a
// character it cannot hold is refused while typing rather than failing later.
class TAnsiTextValidator : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString &input, int &) const override {
    try {
      QStringToAnsi(input);
      return Acceptable;
    } catch (const ECodePageError &) {
      return Invalid;
    }
  }
};

// At most kMaxFindTextLength characters, never cutting a surrogate pair in two.
QString CutFindText(const QString &text) {
  if (text.size() <= kMaxFindTextLength)
    return text;
  qsizetype n = kMaxFindTextLength;
  if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
    --n;
  return text.left(n);
}

struct TNamedColor {
  const char *FName;
  TColor FColor;
};

// The sixteen basic colours, as colour values (red in the lowest byte).
constexpr TNamedColor kColors[] = {
    {"Black", 0x000000},   {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},    {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},  {"Red", 0x0000FF},    {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},    {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
};

QPixmap Swatch(TColor c) {
  QPixmap p(16, 16);
  p.fill(ColorToQColor(c));
  return p;
}

} // namespace

// ---- save ----------------------------------------------------------------------------

TSaveDialog::TSaveDialog(QWidget *parent) : FDialog(new QFileDialog(parent)) {
  FDialog->setObjectName(QStringLiteral("saveDialog"));
  FDialog->setAcceptMode(QFileDialog::AcceptSave);
  FDialog->setFileMode(QFileDialog::AnyFile);
}

TSaveDialog::~TSaveDialog() { delete FDialog; }

bool TSaveDialog::Execute() {
  if (!FDialog)
    return false;
  if (!FFileName.isEmpty())
    FDialog->selectFile(FFileName);
  if (FDialog->exec() != QDialog::Accepted)
    return false;
  const QStringList files = FDialog->selectedFiles();
  if (files.isEmpty() || files.first().isEmpty())
    return false;
  FFileName = files.first();
  return true;
}

// ---- open ----------------------------------------------------------------------------

namespace {

// Qt's dialog refuses a single typed name that does not exist, but quietly drops the missing
// ones from a typed list; every chosen file must exist, so a list is checked name by name.
class TExistingFilesDialog : public QFileDialog {
public:
  using QFileDialog::QFileDialog;
  void accept() override {
    QStringList names = selectedFiles();
    if (const auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
      const QString typed = edit->text().trimmed();
      if (typed.startsWith(QLatin1Char('"'))) {
        names.clear();
        const QStringList parts = typed.split(QLatin1Char('"'));
        for (qsizetype i = 1; i < parts.size(); i += 2) // the quoted parts
          names << directory().absoluteFilePath(parts[i]);
      }
    }
    for (const QString &f : names) {
      if (!QFileInfo(f).isFile()) {
        QMessageBox::warning(this, windowTitle(),
                             QObject::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                                 .arg(QFileInfo(f).fileName()));
        return;
      }
    }
    QFileDialog::accept();
  }
};

} // namespace

TOpenDialog::TOpenDialog(QWidget *parent) : FDialog(new TExistingFilesDialog(parent)) {
  FDialog->setObjectName(QStringLiteral("openDialog"));
  FDialog->setAcceptMode(QFileDialog::AcceptOpen);
  FDialog->setFileMode(QFileDialog::ExistingFiles);
}

TOpenDialog::~TOpenDialog() { delete FDialog; }

bool TOpenDialog::Execute() {
  if (!FDialog || FDialog->exec() != QDialog::Accepted)
    return false;
  FFiles = FDialog->selectedFiles();
  return !FFiles.isEmpty();
}

// ---- font ----------------------------------------------------------------------------

TFontDialog::TFontDialog(QWidget *parent) : FDialog(new QDialog(parent)) {
  FDialog->setObjectName(QStringLiteral("fontDialog"));
  FDialog->setWindowTitle(QObject::tr("Font"));
  auto *layout = new QVBoxLayout(FDialog);

  // Qt's font chooser gives face, style, size and effects; the colour is added beside it.
  FFontPart = new QFontDialog(FDialog);
  FFontPart->setObjectName(QStringLiteral("fontPart"));
  FFontPart->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  FFontPart->setWindowFlags(Qt::Widget);
  layout->addWidget(FFontPart);

  auto *colorRow = new QHBoxLayout;
  auto *colorLabel = new QLabel(QObject::tr("&Colour:"), FDialog);
  FColorBox = new QComboBox(FDialog);
  FColorBox->setObjectName(QStringLiteral("colorBox"));
  for (const TNamedColor &c : kColors)
    FColorBox->addItem(Swatch(c.FColor), QObject::tr(c.FName), int(c.FColor));
  colorLabel->setBuddy(FColorBox);
  colorRow->addWidget(colorLabel);
  colorRow->addWidget(FColorBox, 1);
  layout->addLayout(colorRow);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, FDialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, FDialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, FDialog, &QDialog::reject);
  layout->addWidget(buttons);
}

TFontDialog::~TFontDialog() { delete FDialog; }

QDialog *TFontDialog::Widget() const { return FDialog; }

bool TFontDialog::Execute() {
  if (!FDialog)
    return false;
  FFontPart->setCurrentFont(FFont.ToQFont());

  // A colour that is not one of the basic ones gets an entry of its own at the end.
  const int basic = int(std::size(kColors));
  while (FColorBox->count() > basic)
    FColorBox->removeItem(basic);
  int index = FColorBox->findData(int(FFont.FColor));
  if (index < 0) {
    FColorBox->addItem(Swatch(FFont.FColor), QObject::tr("Custom"), int(FFont.FColor));
    index = basic;
  }
  FColorBox->setCurrentIndex(index);

  if (FDialog->exec() != QDialog::Accepted)
    return false;
  FFont.AssignQFont(FFontPart->currentFont());
  FFont.FColor = TColor(FColorBox->currentData().toInt());
  return true;
}

// ---- find and replace ----------------------------------------------------------------

TFindDialog::TFindDialog(QWidget *parent) { Build(parent, false); }

TFindDialog::TFindDialog(QWidget *parent, bool replace) { Build(parent, replace); }

TFindDialog::~TFindDialog() { delete FDialog; }

void TFindDialog::Build(QWidget *parent, bool replace) {
  FDialog = new QDialog(parent);
  QDialog *d = FDialog;
  d->setObjectName(replace ? QStringLiteral("replaceDialog") : QStringLiteral("findDialog"));
  d->setWindowTitle(replace ? QObject::tr("Replace") : QObject::tr("Find"));
  d->setModal(false);

  auto *fields = new QGridLayout;
  auto addEdit = [d, fields](const QString &label, const char *name) {
    auto *edit = new QLineEdit(d);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(kMaxFindTextLength);
    edit->setValidator(new TAnsiTextValidator(edit));
    auto *l = new QLabel(label, d);
    l->setBuddy(edit);
    const int row = fields->rowCount();
    fields->addWidget(l, row, 0);
    fields->addWidget(edit, row, 1);
    return edit;
  };
  FFindEdit = addEdit(QObject::tr("Fi&nd what:"), "findEdit");
  if (replace)
    FReplaceEdit = addEdit(QObject::tr("Re&place with:"), "replaceEdit");

  FWholeWord = new QCheckBox(QObject::tr("Match &whole word only"), d);
  FWholeWord->setObjectName(QStringLiteral("wholeWord"));
  FMatchCase = new QCheckBox(QObject::tr("Match &case"), d);
  FMatchCase->setObjectName(QStringLiteral("matchCase"));
  auto *checks = new QVBoxLayout;
  checks->addWidget(FWholeWord);
  checks->addWidget(FMatchCase);
  auto *lower = new QHBoxLayout;
  lower->addLayout(checks);
  if (!replace) {
    auto *direction = new QGroupBox(QObject::tr("Direction"), d);
    FUp = new QRadioButton(QObject::tr("&Up"), direction);
    FUp->setObjectName(QStringLiteral("up"));
    FDown = new QRadioButton(QObject::tr("&Down"), direction);
    FDown->setObjectName(QStringLiteral("down"));
    FDown->setChecked(true);
    auto *dl = new QHBoxLayout(direction);
    dl->addWidget(FUp);
    dl->addWidget(FDown);
    lower->addWidget(direction);
  }

  auto *left = new QVBoxLayout;
  left->addLayout(fields);
  left->addLayout(lower);
  left->addStretch();

  auto *buttons = new QVBoxLayout;
  auto addButton = [d, buttons](const QString &text, const char *name) {
    auto *b = new QPushButton(text, d);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  QPushButton *findNext = addButton(QObject::tr("&Find Next"), "findNext");
  findNext->setDefault(true);
  QObject::connect(findNext, &QPushButton::clicked, d, [this] { Report(frFindNext); });
  QList<QPushButton *> needText{findNext};
  if (replace) {
    QPushButton *rep = addButton(QObject::tr("&Replace"), "replace");
    QPushButton *all = addButton(QObject::tr("Replace &All"), "replaceAll");
    QObject::connect(rep, &QPushButton::clicked, d, [this] { Report(frReplace); });
    QObject::connect(all, &QPushButton::clicked, d, [this] { Report(frReplaceAll); });
    needText << rep << all;
  }
  QPushButton *cancel = addButton(QObject::tr("Cancel"), "cancel");
  QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
  buttons->addStretch();

  // Nothing to look for, nothing to press.
  auto enable = [needText](const QString &text) {
    for (QPushButton *b : needText)
      b->setEnabled(!text.isEmpty());
  };
  enable(QString());
  QObject::connect(FFindEdit, &QLineEdit::textChanged, d, enable);

  auto *top = new QHBoxLayout(d);
  top->addLayout(left, 1);
  top->addLayout(buttons);
}

void TFindDialog::Execute() {
  if (!FDialog)
    return;
  if (FDialog->isVisible()) {
    FDialog->raise();
    FDialog->activateWindow();
    return;
  }
  FDialog->show();
  FDialog->raise();
  FDialog->activateWindow();
  FFindEdit->setFocus();
  FFindEdit->selectAll();
}

void TFindDialog::CloseDialog() {
  if (FDialog)
    FDialog->hide();
}

bool TFindDialog::IsOpen() const { return FDialog && FDialog->isVisible(); }

QString TFindDialog::FindText() const { return FDialog ? FFindEdit->text() : QString(); }

void TFindDialog::SetFindText(const QString &text) {
  if (FDialog)
    FFindEdit->setText(CutFindText(text));
}

uint16_t TFindDialog::Options() const {
  if (!FDialog)
    return FOptions;
  uint16_t o = FOptions & uint16_t(~(frMatchCase | frWholeWord));
  if (FMatchCase->isChecked())
    o |= frMatchCase;
  if (FWholeWord->isChecked())
    o |= frWholeWord;
  if (FDown) {
    o &= uint16_t(~frDown);
    if (FDown->isChecked())
      o |= frDown;
  }
  return o;
}

void TFindDialog::SetOptions(uint16_t options) {
  FOptions = options;
  if (!FDialog)
    return;
  FMatchCase->setChecked(options & frMatchCase);
  FWholeWord->setChecked(options & frWholeWord);
  if (FDown) {
    FDown->setChecked(options & frDown);
    FUp->setChecked(!(options & frDown));
  }
}

void TFindDialog::Report(uint16_t command) {
  // Only the last button pressed is named in the options.
  FOptions = uint16_t((Options() & ~(frFindNext | frReplace | frReplaceAll)) | command);
  if (command == frFindNext && FOnFind)
    FOnFind();
}

TReplaceDialog::TReplaceDialog(QWidget *parent) : TFindDialog(parent, true) {}

QString TReplaceDialog::ReplaceText() const { return FDialog ? FReplaceEdit->text() : QString(); }

void TReplaceDialog::SetReplaceText(const QString &text) {
  if (FDialog)
    FReplaceEdit->setText(CutFindText(text));
}

void TReplaceDialog::Report(uint16_t command) {
  TFindDialog::Report(command);
  if (command != frFindNext && FOnReplace)
    FOnReplace();
}
