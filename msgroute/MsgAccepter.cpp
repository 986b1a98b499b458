/*
 * Builds length-prefixed message records and shows their descriptions in a modal box. The class
 * table ties 2000 and 2002 to their handlers; these and the default handler pass a sentence
 * through Show, which adds the decoded description, to the virtual ShowText. Decoding uses the
 * process code page, so a record must be made and shown under the same one.
 */
#include "MsgAccepter.h"

#include "CodePage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstring>

TNumberedMsg MakeNumberedMsg(std::uint32_t number, std::string_view description) {
  TNumberedMsg message{};
  message.Msg = number;
  std::size_t length = 0;
  while (length < description.size()) {
    const std::size_t next = length + CharByteLength(description, length);
    // Stops before a character that would end past byte 255, the most the length byte can state.
    // After 254 ASCII bytes, a two-byte GBK character would end at 256, so length stays 254.
    if (next > sizeof message.MsgStr - 1)
      break;
    length = next;
  }
  message.MsgStr[0] = std::uint8_t(length);
  std::memcpy(message.MsgStr + 1, description.data(), length);
  return message;
}

std::string_view MsgDescription(const TNumberedMsg &message) {
  // The view points into the record, so it must not outlive it.
  return {reinterpret_cast<const char *>(message.MsgStr + 1), message.MsgStr[0]};
}

QString DefaultTitle(const QString &executablePath) {
  const QString name = QFileInfo(executablePath).completeBaseName();
  if (name.isEmpty())
    return name;
  return name.left(1) + name.mid(1).toLower();
}

const TMessageTable &TMsgAccepter::ClassMessageTable() {
  static constexpr TMessageEntry Entries[] = {
      MessageEntry<2000, &TMsgAccepter::HandleMsg2000>,
      MessageEntry<2002, &TMsgAccepter::HandleMsg2002>,
  };
  static constexpr TMessageTable Table = MessageTableOf<TMsgAccepter, TRootObject>(Entries);
  return Table;
}

const TMessageTable &TMsgAccepter::MessageTable() const { return ClassMessageTable(); }

void TMsgAccepter::HandleMsg2000(TNumberedMsg &message) {
  Show(QStringLiteral("嗨，我收到了编号为 2000 的消息，它的描述是："), message);
}

void TMsgAccepter::HandleMsg2002(TNumberedMsg &message) {
  Show(QStringLiteral("嗨，我收到了编号为 2002 的消息，它的描述是："), message);
}

void TMsgAccepter::DefaultHandler(void *message) {
  Show(QStringLiteral("嗨，这个消息我不认识，无法接收，它的描述是："), *static_cast<TNumberedMsg *>(message));
}

void TMsgAccepter::Show(const QString &sentence, const TNumberedMsg &message) {
  // The sentences are Unicode already; only the description is bytes of the process code page.
  ShowText(sentence + AnsiToQString(MsgDescription(message)));
}

void TMsgAccepter::ShowText(const QString &text) {
  QMessageBox box(QMessageBox::NoIcon, DefaultTitle(QCoreApplication::applicationFilePath()), text,
                  QMessageBox::Ok);
  // Keeps a description that contains tags from being rendered as rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
