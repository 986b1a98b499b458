/*
 * Checks how a message record finds its handler: Dispatch looks its number up in the table of the
 * object's class, then in those of the parents, and falls back to DefaultHandler. A small chain of
 * classes logs which handler was reached and with what payload, and the tests compare that log
 * with the expected route. The tables are also checked directly, for their size, parent links and
 * keys.
 */
#include <QtTest>

#include "RootObject.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
// Msg has to stay first, because the dispatcher reads the number from the start of the record.
// FPayload shows that the handler got the same record.
struct TTestMsg {
  std::uint32_t Msg;
  int FPayload;
};

// Records which handler of which class received which record.
using TLog = std::vector<std::string>;

// Holds a reference to the caller's log, so the log must outlive the object.
class TBase : public TRootObject {
public:
  explicit TBase(TLog &log) : FLog(log) {}
  void DefaultHandler(void *message) override {
    FLog.push_back("default " + std::to_string(static_cast<TTestMsg *>(message)->FPayload));
  }
  static const TMessageTable &ClassMessageTable();

protected:
  // The virtual function yields the table of the object's real class, even through a TRootObject
  // pointer. The static one needs no object.
  const TMessageTable &MessageTable() const override { return ClassMessageTable(); }
  void Base10(TTestMsg &m) { FLog.push_back("base10 " + std::to_string(m.FPayload)); }
  void Base20(TTestMsg &m) { FLog.push_back("base20 " + std::to_string(m.FPayload)); }
  TLog &FLog;
};

// The table is a static local, so each call returns the same address, which child tables link to.
// Building it in a member gives access to the protected handlers.
const TMessageTable &TBase::ClassMessageTable() {
  static constexpr TMessageEntry Entries[] = {
      MessageEntry<10, &TBase::Base10>,
      MessageEntry<20, &TBase::Base20>,
  };
  static constexpr TMessageTable Table = MessageTableOf<TBase, TRootObject>(Entries);
  return Table;
}

// No table of its own: its search starts in TBase's table.
class TMiddle : public TBase {
public:
  using TBase::TBase;
};

class TLeaf : public TMiddle {
public:
  using TMiddle::TMiddle;
  static const TMessageTable &ClassMessageTable();

protected:
  const TMessageTable &MessageTable() const override { return ClassMessageTable(); }
  void Leaf20(TTestMsg &m) { FLog.push_back("leaf20 " + std::to_string(m.FPayload)); }
  void Leaf30(TTestMsg &m) { FLog.push_back("leaf30 " + std::to_string(m.FPayload)); }
};

const TMessageTable &TLeaf::ClassMessageTable() {
  static constexpr TMessageEntry Entries[] = {
      MessageEntry<20, &TLeaf::Leaf20>,
      MessageEntry<30, &TLeaf::Leaf30>,
      MessageEntry<0xBFFF, &TLeaf::Leaf30>,
  };
  // TMiddle declares no ClassMessageTable, so the name resolves to the one inherited from TBase
  // and the parent link goes straight to that table.
  static constexpr TMessageTable Table = MessageTableOf<TLeaf, TMiddle>(Entries);
  return Table;
}

// Its objects dispatch with the root's empty table. Handle only fills the probe table, which is
// not tied to them.
class TPlain : public TRootObject {
public:
  void Handle(TTestMsg &) {}
};

// Tables are constant data made by the compiler.
constexpr TMessageEntry CProbeEntries[] = {MessageEntry<5, &TPlain::Handle>, MessageEntry<7, &TPlain::Handle>};
constexpr TMessageTable CProbeTable = MessageTableOf<TPlain, TRootObject>(CProbeEntries);
static_assert(CProbeTable.Count() == 2);
} // namespace

class TestDispatch : public QObject {
  Q_OBJECT
private slots:
  void route_data();
  void route();
  void rootIgnoresEverything();
  void rawRecordByAddress();
  void tables();
  void classReferenceIsFirstPointer();
};

// The low 16 bits of the number decide the route: 0x10000 + 10 leaves 10 and reaches base10, while
// 0x10000 leaves 0, which has no handler. 0xC000 + 10 is a number of its own and must not be taken
// for 10.
void TestDispatch::route_data() {
  QTest::addColumn<QByteArray>("cls");
  QTest::addColumn<quint32>("number");
  QTest::addColumn<QByteArray>("reached");
  auto add = [](const char *cls, quint32 n, const char *reached) {
    QTest::addRow("%s %u", cls, n) << QByteArray(cls) << n << QByteArray(reached);
  };
  add("base", 10, "base10");
  add("base", 20, "base20");
  add("base", 30, "default");
  add("base", 0x10000 + 10, "base10");
  add("base", 0xFFFF0000u + 20, "base20");
  add("base", 0, "default");
  add("base", 0x10000, "default");
  add("base", 0xC000 + 10, "default");
  add("base", 0xFFFF, "default");
  add("middle", 10, "base10");
  add("middle", 20, "base20");
  add("middle", 30, "default");
  add("leaf", 10, "base10"); // inherited through a class without a table
  add("leaf", 20, "leaf20"); // the own class is searched before its parents
  add("leaf", 30, "leaf30");
  add("leaf", 0x20000 + 30, "leaf30");
  add("leaf", 0xBFFF, "leaf30");
  add("leaf", 0xC000, "default");
  add("leaf", 40, "default");
}

void TestDispatch::route() {
  QFETCH(QByteArray, cls);
  QFETCH(quint32, number);
  QFETCH(QByteArray, reached);
  TLog log;
  std::unique_ptr<TRootObject> object;
  if (cls == "base")
    object = std::make_unique<TBase>(log);
  else if (cls == "middle")
    object = std::make_unique<TMiddle>(log);
  else
    object = std::make_unique<TLeaf>(log);
  TTestMsg message{number, 7};
  object->Dispatch(message);
  // Comparing the whole log shows that exactly one handler ran: leaf with 20 must give leaf20 7
  // alone, with no base20 after it.
  QCOMPARE(log, TLog{reached.toStdString() + " 7"});
}

void TestDispatch::rootIgnoresEverything() {
  TPlain plain;
  for (std::uint32_t n : {0u, 1u, 2000u, 0xC000u, 0xFFFFFFFFu}) {
    TTestMsg message{n, 1};
    plain.Dispatch(message); // the root's default handler does nothing
    QCOMPARE(message.Msg, n);
    QCOMPARE(message.FPayload, 1);
  }
}

void TestDispatch::rawRecordByAddress() {
  // The dispatcher reads the number from the first 4 bytes of whatever record it is given.
  TLog log;
  TLeaf leaf(log);
  TTestMsg message{30, 5};
  void *address = &message;
  leaf.Dispatch(address);
  QCOMPARE(log, TLog{"leaf30 5"});
}

void TestDispatch::tables() {
  const TMessageTable &root = TRootObject::ClassMessageTable();
  QCOMPARE(root.Count(), std::size_t(0));
  QVERIFY(root.Parent() == nullptr);
  const TMessageTable &leaf = TLeaf::ClassMessageTable();
  QCOMPARE(leaf.Count(), std::size_t(3));
  QVERIFY(leaf.Parent() == &TBase::ClassMessageTable());
  QVERIFY(TBase::ClassMessageTable().Parent() == &root);
  QVERIFY(leaf.Find(10) == nullptr); // a table holds only its own class's keys
  QVERIFY(leaf.Find(20) != nullptr);
  QVERIFY(CProbeTable.Find(5) != nullptr && CProbeTable.Find(7) != nullptr);
  QVERIFY(CProbeTable.Find(6) == nullptr);
}

void TestDispatch::classReferenceIsFirstPointer() {
  // Objects of one class share their first pointer; objects of another class have another.
  TLog log;
  TBase a(log), b(log);
  TLeaf c(log);
  void *pa, *pb, *pc;
  // memcpy reads the pointer at the start of the object without treating the object as another
  // type.
  std::memcpy(&pa, static_cast<void *>(&a), sizeof pa);
  std::memcpy(&pb, static_cast<void *>(&b), sizeof pb);
  std::memcpy(&pc, static_cast<void *>(&c), sizeof pc);
  QCOMPARE(pa, pb);
  QVERIFY(pa != pc);
  QVERIFY(pa != nullptr);
  // The root class adds no data, so a plain object is just that one pointer.
  QCOMPARE(sizeof(TPlain), sizeof(void *));
}

QTEST_APPLESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
