// The journal's records, its torn tail and its compaction against the plain rule (the log
// applied to the base as one QString), and the background writer against the text it
// follows, with kills simulated by cutting the journal at any byte.
#include <QApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <random>
#include <sys/stat.h>

#include "Journal.h"
#include "Recovery.h"
#include "TextStore.h"
#include "TextView.h"

namespace {

QString RandomText(std::mt19937 &rng, int maxLen) {
  static constexpr char16_t Units[] = u"ab c\n\nxyz\u4e2d\u6587\u00a0\u2028";
  const int n = int(rng() % std::uint32_t(maxLen + 1));
  QString s;
  for (int i = 0; i < n; ++i) {
    if (rng() % 40 == 0)
      s += QString::fromUtf16(u"\U0001F600"); // a surrogate pair
    else
      s += QChar(Units[rng() % (std::size(Units) - 1)]);
  }
  return s;
}

TJournalEdit RandomEdit(std::mt19937 &rng, qint64 length) {
  TJournalEdit e;
  e.FPos = qint64(rng() % std::uint64_t(length + 1));
  const qint64 room = length - e.FPos;
  e.FRemoved = rng() % 3 == 0 ? 0 : qint64(rng() % std::uint64_t(std::min<qint64>(room, 30) + 1));
  e.FText = rng() % 3 == 0 ? QString() : RandomText(rng, 12);
  return e;
}

QString Materialized(const TJournalText &text, const QString &base) {
  TTextStore store;
  store.Insert(0, base);
  return JoinPieces(text.Materialize(store));
}

// The text a journal's bytes give over base, by the plain rule.
std::optional<QString> RestoreReference(QByteArrayView bytes, const QString &base) {
  const TJournalContent c = ReadJournal(bytes);
  // As at the start: a journal without a record holds nothing to restore.
  if (!c.FHeader || c.FRecords.empty())
    return std::nullopt;
  QString text = base.left(c.FHeader->FBaseLength);
  for (const TJournalRecord &r : c.FRecords)
    if (!ApplyRecordReference(text, base, r))
      break;
  return text;
}

} // namespace

class TJournalTest : public QObject {
  Q_OBJECT

private slots:
  void init() { FOldChunk = TTextStore::SetMaxChunkChars(16); }
  void cleanup() { TTextStore::SetMaxChunkChars(FOldChunk); }

  void logAgainstReference_data();
  void logAgainstReference();
  void damagedRecordsEndTheLog_data();
  void damagedRecordsEndTheLog();
  void writerFollowsTheControl_data();
  void writerFollowsTheControl();

private:
  int FOldChunk = 0;
};

void TJournalTest::logAgainstReference_data() {
  QTest::addColumn<unsigned>("seed");
  QTest::addColumn<bool>("hasFile");
  QTest::newRow("file 1") << 1u << true;
  QTest::newRow("file 2") << 2u << true;
  QTest::newRow("file 3") << 3u << true;
  QTest::newRow("new document 4") << 4u << false;
  QTest::newRow("new document 5") << 5u << false;
}

// Thousands of random edits: the span model over the base stays the reference text, the
// log compacts as the writer does, and a log cut at any byte gives exactly the text after
// its last whole record.
void TJournalTest::logAgainstReference() {
  QFETCH(unsigned, seed);
  QFETCH(bool, hasFile);
  std::mt19937 rng(seed);
  const QString base = hasFile ? RandomText(rng, 400) : QString();
  TJournalHeader header;
  header.FFileName = hasFile ? "/some/where/notes.txt" : "";
  header.FStamp = {7, 99, 1234, 1700000000, 5, hasFile};
  header.FBaseLength = base.size();

  QString reference = base;
  TJournalText model;
  model.Reset(base.size());
  QByteArray log = EncodeHeader(header) + EncodeSpans(model.Spans());
  // The text after each whole record of the log as it is now, by where the record ends.
  std::vector<std::pair<qsizetype, QString>> ends{{log.size(), reference}};
  qint64 compactBytes = log.size();
  int compactions = 0;
  for (int step = 0; step < 3000; ++step) {
    const TJournalEdit e = RandomEdit(rng, reference.size());
    if (hasFile && step % 150 == 75) {
      // Text put back from the file among text of its own (an undo of a big deletion):
      // ranges of the base, and the writer compacts at once.
      TJournalSpans spans;
      QString put;
      for (int k = int(rng() % 4); k >= 0; --k) {
        if (rng() % 3 == 0) {
          spans.push_back({-1, e.FText.size(), e.FText});
          put += e.FText;
        } else {
          const qint64 from = qint64(rng() % std::uint64_t(base.size() + 1));
          const qint64 len = qint64(rng() % std::uint64_t(base.size() - from + 1));
          spans.push_back({from, len, {}});
          put += base.mid(from, len);
        }
      }
      reference.replace(e.FPos, e.FRemoved, put);
      QVERIFY(model.Edit(e.FPos, e.FRemoved, spans));
      QCOMPARE(Materialized(model, base), reference);
      log = EncodeHeader(header) + EncodeSpans(model.Spans());
      compactBytes = log.size();
      ends.assign({{log.size(), reference}});
      continue;
    }
    reference.replace(e.FPos, e.FRemoved, e.FText);
    QVERIFY(model.Edit(e.FPos, e.FRemoved, e.FText));
    QCOMPARE(model.Length(), reference.size());
    if (step % 50 == 0 || step > 2990)
      QCOMPARE(Materialized(model, base), reference);
    log += EncodeEdit(e);
    ends.emplace_back(log.size(), reference);
    if (log.size() > std::max<qint64>({reference.size() * 2, 2 * compactBytes, 600})) {
      log = EncodeHeader(header) + EncodeSpans(model.Spans());
      compactBytes = log.size();
      ends.assign({{log.size(), reference}});
      ++compactions;
    }
    if (step % 97 == 0) {
      // A kill while the log was being written: any cut.
      for (int cut = 0; cut < 20; ++cut) {
        const qsizetype at = qsizetype(rng() % std::uint64_t(log.size() + 1));
        const std::optional<QString> restored = RestoreReference(QByteArrayView(log).first(at), base);
        auto whole = std::upper_bound(ends.begin(), ends.end(), at,
                                      [](qsizetype a, const auto &e) { return a < e.first; });
        if (whole == ends.begin()) {
          // Not even the header and the first spans record: nothing, or the base.
          QVERIFY(!restored || *restored == base.left(header.FBaseLength));
          continue;
        }
        QVERIFY(restored);
        QCOMPARE(*restored, std::prev(whole)->second);
        // The fast path restores the same.
        const TJournalContent c = ReadJournal(QByteArrayView(log).first(at));
        TJournalText fast;
        fast.Reset(c.FHeader->FBaseLength);
        for (const TJournalRecord &r : c.FRecords)
          QVERIFY(fast.Apply(r));
        QCOMPARE(Materialized(fast, base), *restored);
      }
    }
  }
  QVERIFY(compactions > 0);
  QCOMPARE(*RestoreReference(log, base), reference);
}

void TJournalTest::damagedRecordsEndTheLog_data() {
  QTest::addColumn<int>("what");
  QTest::newRow("flipped payload byte") << 0;
  QTest::newRow("flipped checksum") << 1;
  QTest::newRow("length beyond the end") << 2;
  QTest::newRow("zeros written over it") << 3;
}

// A record whose frame or checksum is wrong ends the log there: the records before it are
// kept, none after it is read.
void TJournalTest::damagedRecordsEndTheLog() {
  QFETCH(int, what);
  TJournalHeader header;
  TJournalText model;
  model.Reset(0);
  QByteArray log = EncodeHeader(header) + EncodeSpans({});
  const TJournalEdit a{0, 0, QStringLiteral("first")};
  const TJournalEdit b{5, 0, QStringLiteral(" second")};
  const TJournalEdit c{0, 5, QStringLiteral("third")};
  log += EncodeEdit(a);
  const qsizetype damaged = log.size();
  log += EncodeEdit(b);
  log += EncodeEdit(c);
  switch (what) {
  case 0: log[damaged + 10] = char(log[damaged + 10] ^ 0x20); break;
  case 1: log[damaged + 5] = char(log[damaged + 5] ^ 0x01); break;
  case 2: log[damaged + 3] = char(0x40); break;
  case 3:
    for (qsizetype i = damaged; i < damaged + 12; ++i)
      log[i] = 0;
    break;
  }
  const TJournalContent content = ReadJournal(log);
  QVERIFY(content.FHeader);
  QCOMPARE(content.FValidBytes, damaged);
  QCOMPARE(*RestoreReference(log, QString()), QStringLiteral("first"));
}

void TJournalTest::writerFollowsTheControl_data() {
  QTest::addColumn<unsigned>("seed");
  QTest::addColumn<bool>("hasFile");
  QTest::newRow("file 11") << 11u << true;
  QTest::newRow("file 12") << 12u << true;
  QTest::newRow("new document 13") << 13u << false;
  QTest::newRow("file still being read 14") << 14u << true;
}

// The background writer, fed by the real control's change notices: after every write the
// journal restores the control's text, and a journal cut at any byte restores a text the
// control had.
void TJournalTest::writerFollowsTheControl() {
  QFETCH(unsigned, seed);
  QFETCH(bool, hasFile);
  QTemporaryDir dir;
  const std::string folder = dir.filePath(QStringLiteral("recovery")).toStdString();
  MakePrivateFolder(folder);
  struct stat st {};
  QCOMPARE(::stat(folder.c_str(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 0700);

  std::mt19937 rng(seed);
  TynxRecovery recovery(folder, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  TTextView control;
  recovery.Attach(&control);
  TDocJournal *journal = TDocJournal::Of(&control);
  QVERIFY(journal);
  const QString base = hasFile ? RandomText(rng, 300) : QString();
  // A big file shows its first part and the rest joins the text's end while it is edited.
  const bool grows = seed == 14;
  qsizetype shown = grows ? base.size() / 4 : base.size();
  if (hasFile) {
    control.setPlainText(base.left(shown));
    journal->Rebase("/some/where/notes.txt", TFileStamp{1, 2, 3, 4, 5, 0, 0, true}, ProcessCodePage());
  }
  QSet<QString> seen{base.left(shown)};
  qint64 lastSize = 0;
  int compactions = 0;
  for (int step = 0; step < 2500; ++step) {
    if (grows && shown < base.size() && rng() % 20 == 0) {
      const qsizetype n = std::min<qsizetype>(1 + rng() % 40, base.size() - shown);
      control.Document().Append({base.mid(shown, n)});
      shown += n;
      seen.insert(control.toPlainText());
    }
    switch (rng() % 6) {
    case 0:
      control.undo();
      break;
    case 1: {
      const int a = int(rng() % std::uint32_t(control.characterCount() + 1));
      control.setSelection(a, int(rng() % std::uint32_t(control.characterCount() + 1)));
      control.removeSelectedText();
      break;
    }
    default: {
      const TJournalEdit e = RandomEdit(rng, control.characterCount());
      control.replace(int(e.FPos), int(e.FRemoved), e.FText.isEmpty() ? TTextPieces{} : TTextPieces{e.FText});
    }
    }
    seen.insert(control.toPlainText());
    if (step % 25 != 24)
      continue;
    recovery.Flush();
    const std::string path = journal->Path();
    if (!control.isModified()) {
      QVERIFY(path.empty());
      continue;
    }
    // A modified text that is its base again has nothing to lose: whether its journal
    // was made depends on how the writer's batches fell.
    if (path.empty() && control.toPlainText() == base)
      continue;
    QVERIFY(!path.empty());
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(int(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);
    if (bytes.size() < lastSize)
      ++compactions;
    lastSize = bytes.size();
    QCOMPARE(*RestoreReference(bytes, base), control.toPlainText());
    for (int cut = 0; cut < 10; ++cut) {
      const std::optional<QString> restored =
          RestoreReference(QByteArrayView(bytes).first(qsizetype(rng() % std::uint64_t(bytes.size() + 1))), base);
      QVERIFY(!restored || seen.contains(*restored));
    }
  }
  QVERIFY(compactions > 0);
  QCOMPARE(recovery.Failures(), 0);
}

QTEST_MAIN(TJournalTest)
#include "tst_journal.moc"
