#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <string_view>

// Kept in step with the package version.
QString BrindleVersion() { return QStringLiteral("5.0.0"); }

TynxCommandLine ParseCommandLine(int argc, const char *const *argv) {
  TynxCommandLine result;
  const QString program =
      argc > 0 && argv[0] ? QFileInfo(QFile::decodeName(argv[0])).fileName() : QStringLiteral("brindle");

  QCommandLineParser parser;
  // "-platform" is one option, as the toolkit reads it, not the letters p, l, a...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral("Orvel Brindlepad 5, a tabbed plain-text note editor."));
  // Our own help option: the standard one adds --help-all, which lists the toolkit's options.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays help on commandline options."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Displays version information."));
  const QCommandLineOption encoding(QStringLiteral("encoding"),
                                    QStringLiteral("Opens the files in encoding <name> (UTF-8, UTF-16LE, UTF-16BE, "
                                                   "GBK, GB18030, Big5, Shift_JIS, EUC-KR, Windows-1252)."),
                                    QStringLiteral("name"));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(encoding);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files to open, each in a tab of its own."),
                               QStringLiteral("[FILE...]"));

  // The parser sees decoded text, good enough to tell options apart; the names themselves
  // are taken from argv below, since decoding loses bytes that are not UTF-8.
  QStringList args{program};
  for (int i = 1; i < argc; ++i)
    args << QFile::decodeName(argv[i]);
  const bool ok = parser.parse(args);

  // The parser names the program by the application object's first argument, or
  // "<executable_name>" without one; the usage line names it as it was called.
  QString usage = parser.helpText();
  const QString usageStart = QStringLiteral("Usage: ");
  const qsizetype nameEnd = usage.indexOf(QLatin1String(" [options]"));
  if (usage.startsWith(usageStart) && nameEnd > usageStart.size())
    usage.replace(usageStart.size(), nameEnd - usageStart.size(), program);

  if (parser.isSet(help)) {
    result.FAction = TynxCommandLine::TAction::Help;
    result.FText = usage;
    return result;
  }
  if (parser.isSet(version)) {
    result.FAction = TynxCommandLine::TAction::Version;
    result.FText = QStringLiteral("%1 %2\n").arg(program, BrindleVersion());
    return result;
  }
  if (!ok) {
    result.FAction = TynxCommandLine::TAction::Error;
    result.FText = program + QLatin1String(": ") + parser.errorText() + QLatin1Char('\n') + usage;
    return result;
  }

  if (parser.isSet(encoding)) {
    const auto known = EncodingFromName(parser.value(encoding));
    if (!known) {
      result.FAction = TynxCommandLine::TAction::Error;
      result.FText =
          program + QLatin1String(": unknown encoding: ") + parser.value(encoding) + QLatin1Char('\n') + usage;
      return result;
    }
    result.FCodePage = known->FCodePage;
  }

  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
      // An option, known since the parser accepted it; --encoding takes the next argument
      // unless its value follows '='.
      if (arg == "--encoding" || arg == "-encoding")
        ++i;
      continue;
    }
    result.FFiles.emplace_back(arg);
  }
  return result;
}
