#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

#include "CommandLine.h"
#include "GlobalObject.h"
#include "MsgBox.h"
#include "MultiLan.h"
#include "Recovery.h"
#include "Termination.h"
#include "UMainForm.h"

namespace {
int Print(std::FILE *out, const QString &text, int rc) {
  std::fputs(text.toLocal8Bit().constData(), out);
  return rc;
}
} // namespace

int main(int argc, char *argv[]) {
  // Help and version need no display, so they are answered before the toolkit starts.
  TynxCommandLine cmd = ParseCommandLine(argc, argv);
  if (cmd.FAction == TynxCommandLine::TAction::Help || cmd.FAction == TynxCommandLine::TAction::Version)
    return Print(stdout, cmd.FText, 0);

  SetLanguage(0);
  QApplication app(argc, argv);
  // The toolkit has taken its own options (-platform, -style...) out of argv by now.
  cmd = ParseCommandLine(argc, argv);
  if (cmd.FAction != TynxCommandLine::TAction::Run)
    return Print(cmd.FAction == TynxCommandLine::TAction::Error ? stderr : stdout, cmd.FText,
                 cmd.FAction == TynxCommandLine::TAction::Error ? 1 : 0);

  // The launcher and the installed icon share the program's name.
  QGuiApplication::setDesktopFileName(QStringLiteral("brindle"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("brindle"), BrindleIcon()));
  // Watched first: once the recovery folder exists, a signal ends the program cleanly.
  EndKeepingUnsavedWorkOnRequest(&app);
  std::unique_ptr<TynxRecovery> recovery = StartRecovery();
  int rc = 0;
  try {
    CreateGlobalObjects();
    QApplication::setApplicationDisplayName(QStringLiteral("Orvel Brindlepad 5"));
    MainForm->show();
    QTimer::singleShot(0, MainForm, [] {
      MainForm->ReportSaveBackups();
      if (GRecovery)
        GRecovery->OfferOrphans();
    });
    // Opened once the loop runs, so that a failure's message has the window behind it.
    if (!cmd.FFiles.empty())
      MainForm->OpenFilesLater(cmd.FFiles, cmd.FCodePage);
    rc = QApplication::exec();
  } catch (const std::exception &e) {
    // The documents go without questions below: their unsaved text stays in the journals.
    if (GRecovery)
      GRecovery->Preserve();
    ShowMessageBox(nullptr, QString::fromLocal8Bit(e.what()), QStringLiteral("Orvel Brindlepad 5"), MB_ICONERROR);
    rc = 1;
  }
  FreeGlobalObjects();
  delete MainForm;
  GRecovery = nullptr;
  recovery.reset();
  return rc;
}
