// The lazy copy of a selection against the control's own copy(): the same text/plain for
// every kind of character a document holds, and a pasted text that no later edit can change.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QtTest>
#include <memory>

#include "LazyCopy.h"

namespace {

// A control holding exactly these characters: '\n' and U+2029 start new blocks as a typed
// line break does, everything else stays in its block.
template <class TEdit = QPlainTextEdit> std::unique_ptr<TEdit> Control(const QString &text) {
  auto c = std::make_unique<TEdit>();
  c->resize(300, 200);
  c->show();
  QTextCursor(c->document()).insertText(text);
  return c;
}

void Select(QPlainTextEdit *c, int anchor, int position) {
  QTextCursor cur = c->textCursor();
  const int last = c->document()->characterCount() - 1;
  cur.setPosition(anchor < 0 ? last : anchor);
  cur.setPosition(position < 0 ? last : position, QTextCursor::KeepAnchor);
  c->setTextCursor(cur);
}

QString ClipboardText() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

} // namespace

class TestLazyCopy : public QObject {
  Q_OBJECT

private slots:
  void init() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

  void sameAsControlCopy_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor"); // -1: end of the document
    QTest::addColumn<int>("position");
    // A lone surrogate and U+0000 stand for the undecodable bytes and NULs a file may bring.
    const QString mixed = QStringLiteral("ab\ncd\u00a0ef\u2028gh\u2029ij\tk\n\n中文") + QChar(0xDC81) +
                          QStringLiteral("x") + QChar(0) + QStringLiteral("\r\nend\n");
    QTest::newRow("one line") << QStringLiteral("hello world") << 0 << -1;
    QTest::newRow("lines, all") << QStringLiteral("one\ntwo\nthree") << 0 << -1;
    QTest::newRow("trailing break") << QStringLiteral("one\ntwo\n") << 0 << -1;
    QTest::newRow("empty lines") << QStringLiteral("\n\n\nx\n\n") << 0 << -1;
    QTest::newRow("no-break space") << QStringLiteral("a\u00a0b \u00a0\u00a0") << 0 << -1;
    QTest::newRow("line separator") << QStringLiteral("a\u2028b\u2028\u2028c") << 0 << -1;
    QTest::newRow("paragraph separator typed") << QStringLiteral("a\u2029b") << 0 << -1;
    QTest::newRow("mixed, all") << mixed << 0 << -1;
    QTest::newRow("mixed, backwards") << mixed << -1 << 0;
    QTest::newRow("mixed, middle") << mixed << 4 << 16;
    QTest::newRow("ends at a line start") << QStringLiteral("ab\ncd\nef") << 1 << 6;
    QTest::newRow("only a line break") << QStringLiteral("ab\ncd") << 2 << 3;
    QTest::newRow("frame marks and object") << QStringLiteral("a\ufdd0b\ufdd1c\ufffcd") << 0 << -1;
    QTest::newRow("Chinese") << QStringLiteral("第一行\n第二行\u00a0末") << 1 << -1;
  }

  void sameAsControlCopy() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    auto c = Control(text);
    Select(c.get(), anchor, position);

    c->copy();
    const QMimeData *own = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(own && own->hasText());
    const QString expected = own->text();
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);

    CopySelection(c.get());
    const QMimeData *lazy = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(lazy);
    QVERIFY(lazy->hasText());
    QVERIFY(lazy->formats().contains(QStringLiteral("text/plain")));
    QCOMPARE(lazy->text(), expected);
    QCOMPARE(lazy->data(QStringLiteral("text/plain")), expected.toUtf8());
    QCOMPARE(ClipboardText(), expected); // a second request gives the same text
  }

  // What was selected when the copy ran is what a paste gets, whatever happens afterwards.
  void keepsTextAfterEditAndClose_data() {
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("destroy");
    QTest::newRow("edited") << true << false;
    QTest::newRow("cleared") << false << false;
    QTest::newRow("control freed") << false << true;
  }

  void keepsTextAfterEditAndClose() {
    QFETCH(bool, edit);
    QFETCH(bool, destroy);
    auto c = Control(QStringLiteral("first line\nsecond\u00a0line\nthird"));
    Select(c.get(), 6, 22);
    CopySelection(c.get());
    if (edit) {
      QTextCursor cur(c->document());
      cur.setPosition(8);
      cur.insertText(QStringLiteral("XYZ"));
      cur.setPosition(14);
      cur.setPosition(18, QTextCursor::KeepAnchor);
      cur.removeSelectedText();
    } else if (destroy) {
      c.reset();
    } else {
      c->clear();
    }
    QCOMPARE(ClipboardText(), QStringLiteral("line\nsecond line"));
  }

  // Without a selection, like the control's copy(): the clipboard keeps what it had.
  void noSelectionLeavesClipboard() {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto c = Control(QStringLiteral("some text"));
    Select(c.get(), 3, 3);
    CopySelection(c.get());
    QCOMPARE(ClipboardText(), QStringLiteral("before"));
  }

  // Every way the control copies goes through the lazy text, with the same result as before.
  void controlCopiesLazily_data() {
    QTest::addColumn<QString>("action");
    for (const char *a : {"copy", "cut", "Ctrl+C", "Ctrl+X", "Ctrl+Insert", "Shift+Delete"})
      QTest::newRow(a) << QString::fromLatin1(a);
  }

  void controlCopiesLazily() {
    QFETCH(QString, action);
    const QString text = QStringLiteral("one\ntwo\u00a0three\u2028four\nfive");
    auto act = [&action](QPlainTextEdit *c) {
      if (action == QLatin1String("copy"))
        c->copy();
      else if (action == QLatin1String("cut"))
        c->cut();
      else
        QTest::keySequence(c, QKeySequence(action));
    };
    auto plain = Control(text);
    Select(plain.get(), 2, 22);
    act(plain.get());
    const QString expected = ClipboardText();
    QVERIFY(!expected.isEmpty());
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);

    auto lazy = Control<TLazyCopyEdit>(text);
    Select(lazy.get(), 2, 22);
    act(lazy.get());
    const QMimeData *m = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(m);
    QCOMPARE(m->formats(), QStringList{QStringLiteral("text/plain")}); // no fragment's HTML: the lazy one
    QCOMPARE(m->text(), expected);
    QCOMPARE(lazy->toPlainText(), plain->toPlainText());
    QCOMPARE(lazy->textCursor().position(), plain->textCursor().position());
  }

  // A paste into the control itself takes the lazy text.
  void pastesIntoControl() {
    auto c = Control(QStringLiteral("alpha\nbeta\u00a0gamma"));
    Select(c.get(), 0, -1);
    CopySelection(c.get());
    auto target = Control(QString());
    target->paste();
    QCOMPARE(target->toPlainText(), QStringLiteral("alpha\nbeta gamma"));
  }
};

QTEST_MAIN(TestLazyCopy)
#include "tst_lazycopy.moc"
