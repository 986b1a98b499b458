// The document under the control: edits, the one-level undo with typing runs
// joined, the modified state across saves, and the one change signal that
// views, caches and journals follow.
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <optional>

#include "TextDocument.h"

namespace {

using TMerge = TTextDocument::TMerge;

// The rule, plainly: whole texts for both sides of the last change, and a
// number for each state of the text so that "modified" is "not the state last
// saved".
class TDocumentReference {
public:
  // Loaded text takes a fresh state number that also counts as saved, so it starts unmodified and
  // with nothing to undo.
  void Assign(const QString &text) {
    FText = text;
    FState = ++FStates;
    FSaved = FState;
    FUndo.reset();
    FLast = TMerge::None;
  }
  void Edit(int pos, int len, const QString &added, TMerge merge) {
    // pos is clamped first because the limit for len depends on it: "4,99,!" on "abcdef" becomes
    // pos 4, len 2 and gives "abcd!".
    pos = std::clamp(pos, 0, int(FText.size()));
    len = std::clamp(len, 0, int(FText.size()) - pos);
    // An edit that changes nothing leaves the undo side, the state number and the run as they
    // were, so a run can go on after it.
    if (len == 0 && added.isEmpty())
      return;
    // Backspaces run leftwards, so the end of the new cut must meet the start of the last one:
    // after "5,1" the run starts at 5, and "4,1" joins because 4 + 1 = 5. Forward deletes stay at
    // one position.
    const bool joins = FUndo && merge != TMerge::None && merge == FLast &&
                       ((merge == TMerge::Typing && len == 0 && pos == FRunEnd) ||
                        (merge == TMerge::Backspace && added.isEmpty() && pos + len == FRunStart) ||
                        (merge == TMerge::Delete && added.isEmpty() && pos == FRunStart));
    // Taken before the text changes. A joined edit keeps the older side, so one undo goes back to
    // before the whole run.
    if (!joins)
      FUndo = TSide{FText, FState};
    FText.replace(pos, len, added);
    FState = ++FStates;
    FLast = merge;
    // Only backspaces move the start of a run that goes on; the next one is matched against it.
    if (!joins || merge == TMerge::Backspace)
      FRunStart = pos;
    FRunEnd = joins && merge == TMerge::Typing ? FRunEnd + int(added.size()) : pos + int(added.size());
  }
  // Swaps the two sides, so a second call redoes the change. The state number travels with its
  // text, which makes undoing back to the saved state unmodified again. Clearing FLast keeps the
  // next edit from joining a run whose positions no longer apply.
  void Undo() {
    if (!FUndo)
      return;
    const TSide other{FText, FState};
    FText = FUndo->FText;
    FState = FUndo->FState;
    FUndo = other;
    FLast = TMerge::None;
  }
  // More of the file: both sides of the last change hold it, and it is no edit.
  void Append(const QString &text) {
    // The state number stays, so appending never changes the modified state. Without the text on
    // the undo side too, an undo would drop what was appended.
    FText += text;
    if (FUndo)
      FUndo->FText += text;
    FLast = TMerge::None;
  }
  void Save() { FSaved = FState; }
  const QString &Text() const { return FText; }
  bool Modified() const { return FState != FSaved; }
  bool UndoAvailable() const { return FUndo.has_value(); }

private:
  struct TSide {
    QString FText;
    int FState;
  };
  QString FText;
  // FStates only grows, while FState goes back on undo. Counting on from FState could give a new
  // text the number of the saved one.
  int FState = 0, FStates = 0, FSaved = 0;
  std::optional<TSide> FUndo;
  TMerge FLast = TMerge::None;
  // Positions in FText, meaningful only while FLast is not None.
  int FRunStart = 0, FRunEnd = 0;
};

} // namespace

class TestTextDocument : public QObject {
  Q_OBJECT

private slots:
  void undoSwapsTheLastChange_data();
  void undoSwapsTheLastChange();
  void randomEditsFollowTheRule();
};

// Each row: edits as "pos,len,text,merge" separated by ';' on "abcdef", then
// the text, and the text after one undo.
void TestTextDocument::undoSwapsTheLastChange_data() {
  QTest::addColumn<QString>("edits");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("undone");
  QTest::newRow("typing run") << "6,0,x,T;7,0,y,T" << "abcdefxy" << "abcdef";
  QTest::newRow("typing elsewhere starts anew") << "6,0,x,T;0,0,y,T" << "yabcdefx" << "abcdefx";
  QTest::newRow("backspaces") << "5,1,,B;4,1,,B" << "abcd" << "abcdef";
  QTest::newRow("deletes") << "1,1,,D;1,1,,D" << "adef" << "abcdef";
  // N never joins, so the undo brings back the typed x as well as "ab".
  QTest::newRow("a replacement stands alone") << "6,0,x,T;0,2,Z,N" << "Zcdefx" << "abcdefx";
  QTest::newRow("clamped to the text") << "4,99,!,N" << "abcd!" << "abcdef";
}

void TestTextDocument::undoSwapsTheLastChange() {
  QFETCH(QString, edits);
  QFETCH(QString, text);
  QFETCH(QString, undone);
  TTextDocument doc;
  doc.Assign({QStringLiteral("abcdef")});
  for (const QString &edit : edits.split(QLatin1Char(';'))) {
    // Empty fields are kept by split, so "5,1,,B" still has its merge letter in f[3].
    const QStringList f = edit.split(QLatin1Char(','));
    const TMerge merge = f[3] == QLatin1String("T")   ? TMerge::Typing
                         : f[3] == QLatin1String("B") ? TMerge::Backspace
                         : f[3] == QLatin1String("D") ? TMerge::Delete
                                                      : TMerge::None;
    doc.Edit(f[0].toInt(), f[1].toInt(), f[2].isEmpty() ? TTextPieces{} : TTextPieces{f[2]}, merge);
  }
  QCOMPARE(doc.Store().Text(), text);
  QVERIFY(doc.Undo());
  QCOMPARE(doc.Store().Text(), undone);
  QVERIFY(doc.Undo());
  QCOMPARE(doc.Store().Text(), text);
  doc.SetReadOnly(true);
  QVERIFY(!doc.Undo());
}

void TestTextDocument::randomEditsFollowTheRule() {
  const int oldChunk = TTextStore::SetMaxChunkChars(8);
  for (quint32 seed : {1u, 2u, 3u}) {
    QRandomGenerator rng(seed);
    TTextDocument doc;
    TDocumentReference ref;
    // What a listener rebuilds from the change signal alone.
    QString follower;
    // The signal has to come when the store already holds the new text, since the added part is
    // read from there, while linesBefore is checked against the follower's still old text.
    connect(&doc, &TTextDocument::contentsChange, &doc, [&](int from, int removed, int added, int linesBefore) {
      QCOMPARE(int(follower.count(QLatin1Char('\n'))) + 1, linesBefore);
      follower.replace(from, removed, doc.Store().Text(from, added));
    });
    QSignalSpy modified(&doc, &TTextDocument::modificationChanged);
    bool lastModified = false;
    // The emoji is two UTF-16 units and units are picked singly, so halves of surrogate pairs turn
    // up alone.
    const QString alphabet = QStringLiteral("ab \n中😀");
    for (int step = 0; step < 4000; ++step) {
      const int len = doc.Length();
      const int pos = int(rng.bounded(len + 1));
      const int op = int(rng.bounded(100));
      QString what;
      if (op < 2) {
        QString text;
        for (int i = int(rng.bounded(30)); i > 0; --i)
          text += alphabet.at(rng.bounded(alphabet.size()));
        doc.Assign({text});
        ref.Assign(text);
        what = QStringLiteral("assign");
      } else if (op < 10) {
        doc.Undo();
        ref.Undo();
        what = QStringLiteral("undo");
      } else if (op < 12) {
        QString text;
        for (int i = int(rng.bounded(1, 20)); i > 0; --i)
          text += alphabet.at(rng.bounded(alphabet.size()));
        doc.Append({text});
        ref.Append(text);
        what = QStringLiteral("append %1").arg(text);
      } else if (op < 15) {
        doc.SetModified(false);
        ref.Save();
        what = QStringLiteral("save");
      } else {
        static const TMerge merges[] = {TMerge::None, TMerge::Typing, TMerge::Backspace, TMerge::Delete};
        const TMerge merge = merges[rng.bounded(4)];
        // The cut may reach past the end of the text, which tests the clamping on both sides; a
        // cut of 0 without text tests the edit that does nothing.
        const int cut = merge == TMerge::Typing ? 0 : int(rng.bounded(4));
        QString text;
        if (merge == TMerge::Typing || merge == TMerge::None)
          for (int i = int(rng.bounded(1, 4)); i > 0; --i)
            text += alphabet.at(rng.bounded(alphabet.size()));
        // Typing goes on where the last one ended, most of the time.
        doc.Edit(pos, cut, text.isEmpty() ? TTextPieces{} : TTextPieces{text}, merge);
        ref.Edit(pos, cut, text, merge);
        what = QStringLiteral("edit %1,%2,%3").arg(pos).arg(cut).arg(text);
      }
      const QString where = QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(what);
      QVERIFY2(doc.Store().Text() == ref.Text(), qPrintable(where));
      QVERIFY2(follower == ref.Text(), qPrintable(where));
      QVERIFY2(doc.IsModified() == ref.Modified(), qPrintable(where));
      QVERIFY2(doc.IsUndoAvailable() == ref.UndoAvailable(), qPrintable(where));
      // The flag alternates, so a missed signal leaves the spy empty or its last entry with the
      // opposite value.
      if (doc.IsModified() != lastModified) {
        QVERIFY2(!modified.isEmpty() && modified.last().at(0).toBool() == doc.IsModified(), qPrintable(where));
        lastModified = doc.IsModified();
      }
      QVERIFY2(doc.Store().CheckChunks(), qPrintable(where));
    }
  }
  TTextStore::SetMaxChunkChars(oldChunk);
}

QTEST_GUILESS_MAIN(TestTextDocument)
#include "tst_textdocument.moc"
