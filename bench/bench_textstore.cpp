// The chunked text store on 50 MB of text (50 million UTF-16 units, 1.2 million lines): the
// whole-text operations, small edits and line look-ups, each beside the cost of one plain copy
// of the text measured in the same run.
//   bench_textstore      prints "name value" lines (seconds, counts, ratios to the copy)
#include <QRandomGenerator>
#include <QString>
#include <cstdio>

#include "BenchSupport.h"
#include "TextStore.h"

namespace {

constexpr int KUnits = 50'000'000;
constexpr int KLines = 1'200'000;

// Lines of varied length, about KUnits / KLines units each with its break, some of them
// Chinese so that the text is not all Latin-1.
QString Generate() {
  QString text;
  text.reserve(KUnits);
  QRandomGenerator rng(42);
  const int mean = KUnits / KLines - 1;
  for (int line = 0; line < KLines - 1; ++line) {
    const int len = int(rng.bounded(2 * mean + 1));
    for (int k = 0; k < len; ++k)
      text += k % 7 == 3 ? QChar(0x4E2D) : QChar(u'a' + k % 26);
    text += u'\n';
  }
  while (text.size() < KUnits)
    text += u'z';
  text.truncate(KUnits);
  return text;
}

void Print(const char *name, double value) { std::printf("%s %.6f\n", name, value); }

} // namespace

int main() {
  const QString text = Generate();
  std::printf("units %lld\n", static_cast<long long>(text.size()));
  std::printf("lines %lld\n", static_cast<long long>(text.count(u'\n') + 1));

  QString copy;
  const double copySeconds = Seconds([&] { copy = QString(text.constData(), text.size()); });
  Print("copy_text_s", copySeconds);
  copy.clear();

  TTextStore store;
  const double assign = Seconds([&] { store.Assign({text}); });
  Print("assign_s", assign);
  Print("assign_vs_copy", assign / copySeconds);
  std::printf("chunks %lld\n", static_cast<long long>(store.Take().size()));

  TTextPieces taken;
  Print("take_all_s", Seconds([&] { taken = store.Take(); }));
  Print("remove_all_s", Seconds([&] { store.Remove(0, store.Length()); }));
  const double insertBack = Seconds([&] { store.Insert(0, taken); });
  Print("insert_taken_s", insertBack);
  Print("insert_taken_vs_copy", insertBack / copySeconds);
  taken.clear();

  QRandomGenerator rng(7);
  Print("insert_1000_chars_s", Seconds([&] {
          for (int k = 0; k < 1000; ++k)
            store.Insert(int(rng.bounded(store.Length() + 1)), QStringView(u"x"));
        }));

  long long sink = 0;
  const int lines = store.LineCount();
  Print("linestart_10000_s", Seconds([&] {
          for (int k = 0; k < 10000; ++k)
            sink += store.LineStart(int(rng.bounded(lines)));
        }));
  Print("lineof_10000_s", Seconds([&] {
          for (int k = 0; k < 10000; ++k)
            sink += store.LineOf(int(rng.bounded(store.Length() + 1)));
        }));
  // An edit before each look-up: the sums are rebuilt from the edited chunk on.
  Print("edit_and_lineof_1000_s", Seconds([&] {
          for (int k = 0; k < 1000; ++k) {
            store.Insert(int(rng.bounded(1000)), QStringView(u"y"));
            sink += store.LineOf(int(rng.bounded(store.Length() + 1)));
          }
        }));
  std::printf("check %d\n", store.CheckChunks() && store.Length() == KUnits + 2000 && sink > 0 ? 1 : 0);
  std::printf("peak_kb %ld\n", PeakKb());
  return 0;
}
