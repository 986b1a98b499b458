// The recovery journal's cost on the window's thread: typing into a big document and
// loading one, each with and without a journal, alternated round by round so that a busy
// spell of a shared machine hits both alike. One line per figure, medians in milliseconds,
// and the ratio journal / plain taken within each round.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "Journal.h"
#include "Recovery.h"
#include "TextView.h"

namespace {

TTextPieces BigText(int megabytes) {
  TTextPieces pieces;
  QString line = QStringLiteral("A line of a big document, long enough to be like prose. 0123456789\n");
  QString chunk;
  while (chunk.size() < 65536 - line.size())
    chunk += line;
  for (qsizetype n = 0; n < qsizetype(megabytes) * 1024 * 1024 / 2; n += chunk.size())
    pieces.push_back(chunk);
  return pieces;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Types keys the way a person does: a key press and its text, in the middle of the text.
double TypeKeys(TTextView &view, int keys) {
  view.setCaret(view.characterCount() / 2);
  return Seconds([&] {
    for (int i = 0; i < keys; ++i) {
      const QChar c = QChar(u'a' + i % 26);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(&view, &press);
      if (i % 40 == 39)
        QCoreApplication::processEvents();
    }
  });
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const TTextPieces text = BigText(50);
  QTemporaryDir dir;
  const std::string folder = dir.filePath(QStringLiteral("recovery")).toStdString();
  MakePrivateFolder(folder);
  TynxRecovery recovery(folder);
  std::vector<double> typePlain, typeJournal, typeRatio, loadPlain, loadJournal, loadRatio;
  for (int r = 0; r < rounds; ++r) {
    double figures[2][2];
    for (int journaled = 0; journaled < 2; ++journaled) {
      TTextView view;
      view.resize(800, 600);
      view.show();
      if (journaled)
        recovery.Attach(&view);
      figures[journaled][0] = Seconds([&] {
        view.SetPieces(text);
        if (TDocJournal *j = TDocJournal::Of(&view))
          j->Rebase("/bench/big.txt", TFileStamp{1, 2, 3, 4, 5, 0, 0, true}, ProcessCodePage());
      });
      figures[journaled][1] = TypeKeys(view, 2000);
      recovery.Flush();
    }
    loadPlain.push_back(figures[0][0] * 1000);
    loadJournal.push_back(figures[1][0] * 1000);
    loadRatio.push_back(figures[1][0] / figures[0][0]);
    typePlain.push_back(figures[0][1] * 1000);
    typeJournal.push_back(figures[1][1] * 1000);
    typeRatio.push_back(figures[1][1] / figures[0][1]);
  }
  std::printf("load_50mb_plain_ms %.2f\n", Median(loadPlain));
  std::printf("load_50mb_journal_ms %.2f\n", Median(loadJournal));
  std::printf("load_ratio %.3f\n", Median(loadRatio));
  std::printf("type_2000_keys_plain_ms %.2f\n", Median(typePlain));
  std::printf("type_2000_keys_journal_ms %.2f\n", Median(typeJournal));
  std::printf("type_ratio %.3f\n", Median(typeRatio));
  std::printf("journal_failures %d\n", recovery.Failures());
  return 0;
}
