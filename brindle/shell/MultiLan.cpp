#include "MultiLan.h"

#include <QString>
#include <array>

AnsiString SNoTitle;
AnsiString SSaveChanges;
AnsiString SSaveFailed;
AnsiString SOpenFailed;
AnsiString SNotFound;
AnsiString SReplaced;
AnsiString SWordCountResult;
AnsiString SAnsiChars;
AnsiString SMultiByteChars;
AnsiString SNumChars;
AnsiString SOtherChars;
AnsiString SFileChanged;
AnsiString SBackupKept;
AnsiString SFileCut;
AnsiString SRestoreJournals;
AnsiString SJournalFileChanged;
AnsiString SJournalFileGone;

namespace {

using TTable = std::array<const char *, 17>;

// The tables are kept as UTF-8 and converted to the process code page when selected.
constexpr TTable kEnglish = {
    "No Tilte",
    "Save changes?",
    "Save file failed, maybe it's read only",
    "The file can't be opened : %s",
    "Sorry, can't find string \"%s\"",
    "%d occurrences have been replaced",
    "WordCount Result: ",
    "Ansi character: ",
    "Multibyte character: ",
    "Numeric character: ",
    "Other character: ",
    "The file %s has been changed by another program. Overwrite it?",
    "The last save of %s was interrupted; its earlier content is kept in a copy:",
    "Only the beginning of %s was opened:",
    "Unsaved changes to these documents were kept when the editor last ended:\n\n%s\n"
    "Restore them? No discards them; Cancel keeps them for the next start.",
    "(the file was changed on disk since)",
    "(the file is gone: restored as a new document)",
};

constexpr TTable kChinese = {
    "无标题",
    "该文件被修改过，是否保存？",
    "保存文件失败，可能由于该文件为只读文件",
    "打开 %s 文件失败",
    "抱歉，没有找到 “%s”",
    "%d 处已被替换",
    "字数统计结果：",
    "英文字符：",
    "中文字符：",
    "数字字符：",
    "其它字符：",
    "文件 %s 已被其他程序修改。是否覆盖？",
    "上次保存 %s 时被中断；其先前的内容保存在副本中：",
    "%s 只打开了开头部分：",
    "编辑器上次结束时保留了以下文档未保存的修改：\n\n%s\n"
    "是否恢复？选择“否”将丢弃这些修改；选择“取消”则留到下次启动。",
    "（此后磁盘上的文件已被修改）",
    "（文件已不存在：恢复为新文档）",
};

// Fills the first occurrence of the two-byte placeholder; the inserted text is not scanned
// again. '%' is never part of a multibyte character in GBK or UTF-8, so a byte search is safe.
// Works alike on the bytes of a message text and on its decoded characters.
template <class TText> TText Fill(const TText &fmt, char kind, const TText &arg) {
  TText out;
  out.reserve(fmt.size() + arg.size());
  bool filled = false;
  for (decltype(fmt.size()) i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == u'%' && i + 1 < fmt.size()) {
      if (fmt[i + 1] == u'%') {
        out += fmt[i];
        ++i;
        continue;
      }
      if (fmt[i + 1] == char16_t(kind) && !filled) {
        out += arg;
        filled = true;
        ++i;
        continue;
      }
    }
    out += fmt[i];
  }
  return out;
}

} // namespace

void SetLanguage(uint8_t language) {
  const TTable &t = language == 1 ? kChinese : kEnglish;
  AnsiString *const targets[] = {&SNoTitle,         &SSaveChanges, &SSaveFailed, &SOpenFailed,
                                 &SNotFound,        &SReplaced,    &SWordCountResult, &SAnsiChars,
                                 &SMultiByteChars,  &SNumChars,    &SOtherChars,      &SFileChanged,
                                 &SBackupKept,      &SFileCut,
                                 &SRestoreJournals, &SJournalFileChanged, &SJournalFileGone};
  // Both code pages hold every character of both tables, so this never throws.
  for (std::size_t i = 0; i < t.size(); ++i)
    *targets[i] = QStringToAnsi(QString::fromUtf8(t[i]));
}

AnsiString FormatMsg(const AnsiString &fmt, const AnsiString &arg) { return Fill(fmt, 's', arg); }

QString FormatMsgText(const AnsiString &fmt, const QString &arg) { return Fill(AnsiToQString(fmt), 's', arg); }

AnsiString FormatMsg(const AnsiString &fmt, int value) { return Fill(fmt, 'd', std::to_string(value)); }
