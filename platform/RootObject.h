#pragma once
// The root class of the demo programs' plain objects: a hidden class reference as the first
// pointer of every object, and dispatch of numbered message records to per-class handlers.
//
// A message record is any standard-layout struct whose first field is a 32-bit `Msg`. The key
// of a record is the low 16 bits of `Msg`. A class declares its handlers in a table built at
// compile time and names its parent's table; Dispatch looks the key up in the object's own
// class first, then in each ancestor, and hands every key nobody handles to DefaultHandler.
//
//   const TMessageTable &TMyObject::ClassMessageTable() {
//     static constexpr TMessageEntry Entries[] = {
//         MessageEntry<2000, &TMyObject::HandleMsg2000>,
//     };
//     static constexpr TMessageTable Table = MessageTableOf<TMyObject, TRootObject>(Entries);
//     return Table;
//   }
//   const TMessageTable &TMyObject::MessageTable() const { return ClassMessageTable(); }
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <type_traits>

class TRootObject;

// Calls one handler of a class on an object of that class (or of a subclass).
using TMessageThunk = void (*)(TRootObject &object, void *message);

struct TMessageEntry {
  std::uint16_t FKey;
  TMessageThunk FHandler;
};

// Keys that never reach a table: 0, and the range from 0xC000 up.
constexpr bool IsTableKey(std::uint32_t key) { return key != 0 && key < 0xC000; }

// One class's handlers and the way to its parent's table. Immutable and built at compile time.
class TMessageTable {
public:
  using TParentTable = const TMessageTable &(*)();

  // A table that names no parent ends the chain (the root class's).
  consteval TMessageTable(std::span<const TMessageEntry> entries, TParentTable parent)
      : FEntries(entries), FParent(parent) {
    // A throw here is a compile error: tables with unreachable or doubled keys do not build.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!IsTableKey(entries[i].FKey))
        throw std::logic_error("message key 0 or from 0xC000 up is never dispatched to a table");
      for (std::size_t j = 0; j < i; ++j)
        if (entries[j].FKey == entries[i].FKey)
          throw std::logic_error("message key declared twice in one table");
    }
  }

  // The handler this table itself declares for key, or nullptr; never allocates.
  constexpr TMessageThunk Find(std::uint16_t key) const {
    for (const TMessageEntry &e : FEntries)
      if (e.FKey == key)
        return e.FHandler;
    return nullptr;
  }
  const TMessageTable *Parent() const { return FParent ? &FParent() : nullptr; }
  constexpr std::size_t Count() const { return FEntries.size(); }

private:
  std::span<const TMessageEntry> FEntries;
  TParentTable FParent;
};

// A message record: a standard-layout struct starting with a 32-bit unsigned `Msg`.
template <class TMsg>
concept MessageRecord = std::is_standard_layout_v<TMsg> && std::is_same_v<decltype(TMsg::Msg), std::uint32_t>;

class TRootObject {
public:
  TRootObject() = default;
  TRootObject(const TRootObject &) = delete;
  TRootObject &operator=(const TRootObject &) = delete;
  virtual ~TRootObject() = default;

  // Routes the record at message (its first 4 bytes are the number) to a handler.
  void Dispatch(void *message);
  template <MessageRecord TMsg> void Dispatch(TMsg &message) {
    static_assert(offsetof(TMsg, Msg) == 0, "the message number must be the record's first field");
    Dispatch(static_cast<void *>(&message));
  }

  // Receives every record that no table of the object's class chain handles.
  virtual void DefaultHandler(void *message);

  // The root class's table: empty, the end of every chain.
  static const TMessageTable &ClassMessageTable();

protected:
  // The table of the object's own class; a class with a table overrides this to return it.
  virtual const TMessageTable &MessageTable() const;
};

// The hidden class reference is the only storage of the root class.
static_assert(sizeof(TRootObject) == sizeof(void *));

namespace DispatchDetail {
template <auto Handler> struct THandlerThunk;

template <class TClass, class TMsg, void (TClass::*Handler)(TMsg &)> struct THandlerThunk<Handler> {
  static_assert(std::is_base_of_v<TRootObject, TClass>, "handlers belong to classes of the root object");
  static_assert(MessageRecord<TMsg>, "a handler takes a message record");
  static void Call(TRootObject &object, void *message) {
    (static_cast<TClass &>(object).*Handler)(*static_cast<TMsg *>(message));
  }
};
} // namespace DispatchDetail

// One line of a class's table: the key and the member function that handles it.
template <std::uint16_t Key, auto Handler>
inline constexpr TMessageEntry MessageEntry{Key, &DispatchDetail::THandlerThunk<Handler>::Call};

// The table of TClass, whose search continues in the table of its parent class TParent.
template <class TClass, class TParent>
consteval TMessageTable MessageTableOf(std::span<const TMessageEntry> entries) {
  static_assert(std::is_base_of_v<TParent, TClass> && !std::is_same_v<TParent, TClass>,
                "the parent table must belong to a parent class");
  return TMessageTable(entries, &TParent::ClassMessageTable);
}
