// Open, edit, save and close through the real main window until every one of the 128
// workspace slots has been used several times. Heap in use must not grow from round to
// round beyond noise (the sanitizer build also checks for leaks at exit), and every file
// must hold exactly what was written to it.
#include <QApplication>
#include <QTabWidget>
#include <QtTest>

#include <malloc.h>

#include "GlobalObject.h"
#include "TestSupport.h"
#include "TextView.h"
#include "UMainForm.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

// Present only in sanitizer builds: the allocator's own count, which excludes its quarantine.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

std::size_t HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes)
    return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 mi = ::mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

} // namespace

class TestSoak : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();
  void everySlotSeveralTimes();

private:
  TMainForm &F() { return *MainForm; }
  TScriptedInterActive &Inter() { return *FInter; }
  TTextView *ActiveControl() { return ActiveEditorControl(); }
  void Settle();

  std::unique_ptr<QTemporaryDir> FTmp;
  TScriptedInterActive *FInter = nullptr;
};

void TestSoak::init() {
  FTmp = std::make_unique<QTemporaryDir>();
  QVERIFY(FTmp->isValid());
  FInter = StartEditor(*FTmp);
  QVERIFY(QTest::qWaitForWindowExposed(&F()));
}

void TestSoak::cleanup() {
  StopEditor();
  FInter = nullptr;
  FTmp.reset();
}


// Lets deferred deletions and posted events run, as the event loop would between commands.
void TestSoak::Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  ::malloc_trim(0);
}

void TestSoak::everySlotSeveralTimes() {
  constexpr int kSlots = TynxWorkSpaceMgr::MaxWorkSpaces;
  constexpr int kRounds = 4;
  std::vector<std::string> expected(kSlots);
  std::vector<AnsiString> names;
  for (int i = 0; i < kSlots; ++i) {
    const QString path = FTmp->filePath(QStringLiteral("doc%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    expected[std::size_t(i)] = "file " + std::to_string(i) + " \xE6\x96\x87\r\n";
    WriteBytes(path, expected[std::size_t(i)]);
    names.push_back(path.toStdString());
  }
  std::vector<std::size_t> heap;
  std::vector<int> slotUses(kSlots + 1, 0);
  for (int round = 0; round < kRounds; ++round) {
    // Half the documents come from Open, the other half from New and Save As, in turn.
    const bool viaOpen = round % 2 == 0;
    if (viaOpen) {
      Inter().FOpenAnswer = names;
      F().menu_openClick();
    } else {
      for (int i = 0; i < kSlots; ++i)
        F().menu_newClick();
    }
    QVERIFY(Inter().FMessages.empty());
    QCOMPARE(GWorkSpaceMgr->GetCount(), kSlots);
    F().menu_newClick(); // no slot left: nothing happens, nothing breaks
    QCOMPARE(GWorkSpaceMgr->GetCount(), kSlots);

    for (int slot = 1; slot <= kSlots; ++slot) {
      ++slotUses[std::size_t(slot)];
      GWorkSpaceMgr->Activate(slot);
      TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
      QCOMPARE(ws->GetIndex(), slot);
      const std::size_t i = std::size_t(slot - 1);
      const std::string add = "round " + std::to_string(round) + " \xE4\xB8\xAD";
      if (viaOpen) {
        QCOMPARE(ws->GetFileName(), names[i]);
        ActiveControl()->setCaret(ActiveControl()->characterCount());
        ActiveControl()->insertPlainText(AnsiToQString(add));
        expected[i] += add;
      } else {
        // A fresh document replaces the file through Save As.
        QTest::keyClicks(ActiveControl(), QStringLiteral("fresh "));
        ActiveControl()->insertPlainText(AnsiToQString(add));
        expected[i] = "fresh " + add;
        Inter().FSaveNames = {names[i]};
        F().menu_saveasClick();
        QCOMPARE(Inter().FSaveDialogs, slot);
        QVERIFY(ws->IsSaved());
      }
      QVERIFY(viaOpen ? !ws->IsSaved() : ws->IsSaved());
    }
    if (viaOpen)
      F().menu_saveallClick();
    else
      Inter().FSaveDialogs = 0;
    QVERIFY(Inter().FMessages.empty());
    F().menu_closeallClick(); // everything is saved: nothing to ask
    QVERIFY(Inter().FMessages.empty());
    QCOMPARE(GWorkSpaceMgr->GetCount(), 0);
    for (int i = 0; i < kSlots; ++i)
      QCOMPARE(ReadBytes(QString::fromStdString(names[std::size_t(i)])), expected[std::size_t(i)]);
    Settle();
    heap.push_back(HeapInUse());
    qInfo("round %d: heap in use %zu KB", round, heap.back() / 1024);
  }
  for (int slot = 1; slot <= kSlots; ++slot)
    QCOMPARE(slotUses[std::size_t(slot)], kRounds);
  // The first rounds warm caches (fonts, glyphs, layouts); after them the heap stays level.
  // 2 MB of slack against noise; a leaked document per slot and round would be far more.
  const std::size_t base = heap[1];
  for (std::size_t r = 2; r < heap.size(); ++r)
    QVERIFY2(heap[r] <= base + 2 * 1024 * 1024,
             qPrintable(QStringLiteral("heap grew from %1 KB to %2 KB by round %3")
                            .arg(base / 1024)
                            .arg(heap[r] / 1024)
                            .arg(r)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
