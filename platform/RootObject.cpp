/*
 * Finds a record's handler by walking from the object's own class table up to the root's empty
 * one, and falls back to the virtual DefaultHandler when the walk finds none.
 */
#include "RootObject.h"

#include <cstring>

void TRootObject::Dispatch(void *message) {
  std::uint32_t number;
  std::memcpy(&number, message, sizeof number); // the record may be any struct starting with it
  // The high half plays no part: 0x107D0 gives key 0x07D0, which is 2000.
  const std::uint16_t key = std::uint16_t(number & 0xFFFF);
  if (IsTableKey(key)) {
    for (const TMessageTable *table = &MessageTable(); table; table = table->Parent()) {
      if (TMessageThunk handler = table->Find(key)) {
        handler(*this, message);
        return;
      }
    }
  }
  DefaultHandler(message);
}

void TRootObject::DefaultHandler(void *) {}

const TMessageTable &TRootObject::ClassMessageTable() {
  static constexpr TMessageTable Table(std::span<const TMessageEntry>(), nullptr);
  return Table;
}

const TMessageTable &TRootObject::MessageTable() const { return ClassMessageTable(); }
