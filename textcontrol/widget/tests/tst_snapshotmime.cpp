// The clipboard's copy: a big copy is made into text and UTF-8 on a worker right after
// it is taken, and what another program gets is exactly the plain join and encoding,
// whatever happens meanwhile (another copy, an edit, the control or the copy let go).
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <climits>
#include <memory>

#include "SnapshotMime.h"
#include "TextView.h"

namespace {

// Random text with what a join or an encoding can get wrong: pairs, lone halves, NULs,
// non-Latin letters.
QString RandomText(QRandomGenerator &rng, int length) {
  static const char16_t units[] = {u'a', u'\n', 0x00e9, 0x4e2d, 0x05d0, 0xd83d, 0xde00, 0xdc81, 0, u' '};
  QString s;
  s.reserve(length);
  while (s.size() < length) {
    if (rng.bounded(4) == 0) {
      s += QChar(0xd83d);
      s += QChar(0xde00 + rng.bounded(64)); // a whole pair
    } else {
      s += QChar(units[rng.bounded(int(std::size(units)))]);
    }
  }
  return s;
}

// Cuts text into pieces of random sizes, cutting pairs too.
TTextPieces RandomPieces(QRandomGenerator &rng, const QString &text) {
  TTextPieces pieces;
  for (qsizetype at = 0; at < text.size();) {
    const qsizetype n = std::min<qsizetype>(text.size() - at, 1 + rng.bounded(rng.bounded(2) ? 7 : 90000));
    pieces.push_back(text.mid(at, n));
    at += n;
  }
  return pieces;
}

// Copies from this size on go through the worker while it lives (1: every copy).
struct TPrepareFrom {
  explicit TPrepareFrom(int units) : FOld(TSnapshotMime::SetPrepareAhead(units)) {}
  ~TPrepareFrom() { TSnapshotMime::SetPrepareAhead(FOld); }
  int FOld;
};

} // namespace

class TestSnapshotMime : public QObject {
  Q_OBJECT
private slots:
  void preparedEqualsThePlainJoin_data();
  void preparedEqualsThePlainJoin();
  void bigCopyIsPreparedAhead();
  void copyLetGoWhileBeingPrepared_data();
  void copyLetGoWhileBeingPrepared();
  void lastCopyPreparingAtQuit();
};

void TestSnapshotMime::preparedEqualsThePlainJoin_data() {
  QTest::addColumn<bool>("worker");
  QTest::addColumn<quint32>("seed");
  for (quint32 seed : {1u, 7u, 2024u}) {
    QTest::newRow(qPrintable(QStringLiteral("worker, seed %1").arg(seed))) << true << seed;
    QTest::newRow(qPrintable(QStringLiteral("on request, seed %1").arg(seed))) << false << seed;
  }
}

// Against the rule, step by step: random texts in random pieces, asked for at once, later,
// in either form first, several times, or not at all before the copy goes.
void TestSnapshotMime::preparedEqualsThePlainJoin() {
  QFETCH(bool, worker);
  QFETCH(quint32, seed);
  const TPrepareFrom prepare(worker ? 1 : INT_MAX);
  QRandomGenerator rng(seed);
  for (int step = 0; step < 2000; ++step) {
    const QString text = RandomText(rng, rng.bounded(50) == 0 ? rng.bounded(150000) : rng.bounded(200));
    const TTextPieces pieces = RandomPieces(rng, text);
    const QByteArray utf8 = SnapshotUtf8Reference(pieces);
    QCOMPARE(utf8, text.toUtf8());
    auto mime = std::make_unique<TSnapshotMime>(pieces);
    const int asks = rng.bounded(4);
    for (int i = 0; i < asks; ++i) {
      if (rng.bounded(2)) {
        QCOMPARE(mime->text(), text);
      } else {
        QCOMPARE(mime->data(QStringLiteral("text/plain")), utf8);
      }
    }
    // Not asked at all: the copy goes while its worker may still run.
  }
}

// After a big copy the text and its UTF-8 get made without anyone asking; the copy itself
// only takes the shared pieces.
void TestSnapshotMime::bigCopyIsPreparedAhead() {
  TTextView view;
  QString text;
  while (text.size() < (1 << 20) + 100)
    text += QStringLiteral("alpha beta gamma \u4e2d\u6587 \U0001F600\n");
  view.setPlainText(text);
  view.selectAll();
  view.copy();
  auto *mime = dynamic_cast<const TSnapshotMime *>(QApplication::clipboard()->mimeData());
  QVERIFY(mime);
  QTRY_VERIFY(mime->IsPrepared());
  QCOMPARE(mime->text(), text);
  QCOMPARE(mime->data(QStringLiteral("text/plain")), text.toUtf8());
  // A small copy is made when asked.
  view.setSelection(0, 5);
  view.copy();
  mime = dynamic_cast<const TSnapshotMime *>(QApplication::clipboard()->mimeData());
  QVERIFY(mime);
  QVERIFY(!mime->IsPrepared());
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha"));
}

void TestSnapshotMime::copyLetGoWhileBeingPrepared_data() {
  QTest::addColumn<QString>("then");
  for (const char *then : {"another copy", "an edit", "the control closed", "the clipboard cleared", "a paste"})
    QTest::newRow(then) << QString::fromLatin1(then);
}

// What the user or the desktop does right after a big copy, while the worker runs: the
// clipboard stays exact and a copy that is let go stops its worker.
void TestSnapshotMime::copyLetGoWhileBeingPrepared() {
  QFETCH(QString, then);
  const TPrepareFrom all(1);
  auto view = std::make_unique<TTextView>();
  QString text;
  while (text.size() < (1 << 18))
    text += QStringLiteral("one two three \U0001F600\n");
  view->setPlainText(text);
  for (int round = 0; round < 10; ++round) {
    view->setSelection(round, int(text.size()) - round);
    view->copy();
    const QString copied = view->selectedText();
    if (then == QLatin1String("another copy")) {
      view->setSelection(round, int(text.size()) - 2 * round);
      view->copy();
      QCOMPARE(QApplication::clipboard()->text(), view->selectedText());
    } else if (then == QLatin1String("an edit")) {
      view->insertPlainText(QStringLiteral("x"));
      view->setPlainText(text);
      QCOMPARE(QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), copied.toUtf8());
    } else if (then == QLatin1String("the control closed")) {
      view = std::make_unique<TTextView>();
      QCOMPARE(QApplication::clipboard()->text(), copied);
      view->setPlainText(text);
    } else if (then == QLatin1String("the clipboard cleared")) {
      QApplication::clipboard()->clear();
      const QMimeData *left = QApplication::clipboard()->mimeData();
      QVERIFY(!left || !left->hasText());
    } else {
      view->setCaret(round);
      const int at = view->position();
      view->paste();
      QCOMPARE(view->toPlainText(), text.left(at) + copied + text.mid(at));
      view->setPlainText(text);
    }
  }
}

// The application ends with a big copy still being prepared: the clipboard lets it go,
// and its worker stops with it.
void TestSnapshotMime::lastCopyPreparingAtQuit() {
  const TPrepareFrom all(1);
  TTextView view;
  view.setPlainText(QString(1 << 20, QLatin1Char('q')));
  view.selectAll();
  view.copy();
  QVERIFY(QApplication::clipboard()->mimeData()->hasText());
}

QTEST_MAIN(TestSnapshotMime)
#include "tst_snapshotmime.moc"
