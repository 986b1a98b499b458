#pragma once
// The plain object that receives numbered messages: 2000 and 2002 in handlers of its own,
// every other number in its default handler. Each handler shows its sentence followed by the
// message's description.
#include "RootObject.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <string_view>

// One numbered message: the number, then a length byte and up to 255 description bytes in the
// process code page. Only the first MsgStr[0] text bytes belong to the description.
struct TNumberedMsg {
  std::uint32_t Msg;
  std::uint8_t MsgStr[256];
};

static_assert(std::is_standard_layout_v<TNumberedMsg>);
static_assert(offsetof(TNumberedMsg, Msg) == 0 && sizeof(TNumberedMsg::Msg) == 4);
static_assert(offsetof(TNumberedMsg, MsgStr) == 4 && sizeof(TNumberedMsg::MsgStr) == 256);
static_assert(sizeof(TNumberedMsg) == 260, "nothing between or after the fields");

// A record with the given number and description. A description longer than 255 bytes is cut
// to the last whole character that fits, so that no half character is carried.
TNumberedMsg MakeNumberedMsg(std::uint32_t number, std::string_view description);

// The description bytes of a record, exactly as many as its length byte says.
std::string_view MsgDescription(const TNumberedMsg &message);

// The title the toolkit gives a program that sets none: the executable's file name without
// extension, its first letter as it is and every letter after it in lower case
// ("msgroute" stays "msgroute", "MsgRoute" becomes "Msgroute").
QString DefaultTitle(const QString &executablePath);

class TMsgAccepter : public TRootObject {
public:
  TMsgAccepter() = default;

  void DefaultHandler(void *message) override;

  static const TMessageTable &ClassMessageTable();

protected:
  const TMessageTable &MessageTable() const override;

  // Reached only through Dispatch.
  void HandleMsg2000(TNumberedMsg &message);
  void HandleMsg2002(TNumberedMsg &message);

  // Shows text in a modal box with one OK button and no icon, captioned with the program's
  // title, and returns once the user has closed it.
  virtual void ShowText(const QString &text);

private:
  void Show(const QString &sentence, const TNumberedMsg &message);
};
