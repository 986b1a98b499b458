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
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QAbstractItemModel>
#include <QListView>
#include <QTimer>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QVBoxLayout>

#include "CodePage.h"
#include "MsgBox.h"

#include <iterator>
#include <utility>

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

// The dialog starts with the name chosen last time, selected, so that typing replaces it
// instead of appending to it. The dialog sets its field while it is shown, so the
// selection is made once its loop runs.
int ExecSelectingName(QFileDialog *dialog) {
  if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
    QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
  return dialog->exec();
}

// The style of family that the text is drawn in for the given weight and slant: the font
// matcher's choice, which is what a font with that face gets. Empty when the family lists
// no such style.
QString DrawnStyle(const QString &family, bool bold, bool italic) {
  QFont probe(family);
  probe.setBold(bold);
  probe.setItalic(italic);
  const QString style = QFontInfo(probe).styleName();
  return QFontDatabase::styles(family).contains(style) ? style : QString();
}

// The style name Qt's font chooser goes by for a font: its own, or one made of its weight
// and slant ("Normal" for a font without either, as the generic families show it).
QString ShownStyle(const QFont &font) {
  return font.styleName().isEmpty() ? QFontDatabase::styleString(font) : font.styleName();
}

// Whether Qt's font chooser finds a style of this name among styles: by the name itself or
// with Italic and Oblique, Regular and Normal taken for each other.
bool CarriesOver(const QString &style, const QStringList &styles) {
  if (style.isEmpty())
    return false;
  if (styles.contains(style))
    return true;
  const std::pair<const char *, const char *> swaps[] = {
      {"Italic", "Oblique"}, {"Oblique", "Italic"}, {"Regular", "Normal"}, {"Normal", "Regular"}};
  for (const auto &[from, to] : swaps)
    if (style.contains(QLatin1String(from)))
      return styles.contains(QString(style).replace(QLatin1String(from), QLatin1String(to)));
  return false;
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
  if (ExecSelectingName(FDialog) != QDialog::Accepted)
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
        ShowMessageBox(this,
                       QObject::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                           .arg(QFileInfo(f).fileName()),
                       windowTitle(), MB_ICONWARNING);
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
  if (!FDialog || ExecSelectingName(FDialog) != QDialog::Accepted)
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
  // Qt's chooser shows a family's first style when it cannot carry the style over, and for
  // some families (DejaVu Sans Mono) that is Oblique: the text would turn italic unasked.
  QObject::connect(FFontPart, &QFontDialog::currentFontChanged, FDialog,
                   [this](const QFont &font) { FontPartChanged(font); });
  // The chooser is a dialog of its own: Esc (or Enter) pressed inside it would close only the
  // chooser and leave the rest of the window. It ends the whole dialog instead, as its buttons do.
  QObject::connect(FFontPart, &QDialog::finished, FDialog, [this](int result) {
    FFontPart->setVisible(true);
    FDialog->done(result);
  });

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

void TFontDialog::FontPartChanged(const QFont &font) {
  const QString previousStyle = FShownStyle;
  const bool bold = FShownBold, italic = FShownItalic;
  const bool otherFamily = font.family() != FShownFamily;
  FShownFamily = font.family();
  FShownStyle = ShownStyle(font);
  FShownBold = font.bold();
  FShownItalic = font.italic();
  // Qt's chooser carries the style over to another family by its name; where the family has
  // no such style it shows the family's first one. Only then is the weight and slant shown
  // so far kept, in the style the text is drawn in.
  const QStringList styles = QFontDatabase::styles(font.family());
  if (otherFamily && !styles.isEmpty() && font.styleName() == styles.first() && !CarriesOver(previousStyle, styles))
    ShowDrawnStyle(bold, italic);
}

void TFontDialog::ShowDrawnStyle(bool bold, bool italic) {
  const QFont shown = FFontPart->currentFont();
  const QString wanted = DrawnStyle(shown.family(), bold, italic);
  if (wanted.isEmpty() || wanted == shown.styleName())
    return;
  const QStringList styles = QFontDatabase::styles(shown.family());
  for (QListView *list : FFontPart->findChildren<QListView *>()) {
    QAbstractItemModel *model = list->model();
    if (!model || model->rowCount() != styles.size())
      continue;
    QStringList listed;
    for (int row = 0; row < model->rowCount(); ++row)
      listed << model->index(row, 0).data().toString();
    if (listed == styles) {
      list->setCurrentIndex(model->index(int(styles.indexOf(wanted)), 0)); // as a click does; reports again
      return;
    }
  }
}

bool TFontDialog::Execute() {
  if (!FDialog)
    return false;
  QFont start = FFont.ToQFont();
  // A font without a style name would show the family's first style.
  const QString style = DrawnStyle(start.family(), start.bold(), start.italic());
  if (!style.isEmpty())
    start.setStyleName(style);
  FShownFamily = start.family();
  FShownStyle = ShownStyle(start);
  FShownBold = start.bold();
  FShownItalic = start.italic();
  FFontPart->setVisible(true);
  FFontPart->setCurrentFont(start);
  // A face the chooser does not list is shown as another family, again in its first style.
  ShowDrawnStyle(start.bold(), start.italic());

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
