#pragma once
// A document whose text stays in its file: the file is counted block by block
// in the background, and each counted block joins the control's text at its
// end as it comes, so that the first screen shows at once and the scroll bar
// grows as lines are counted. Work that needs the whole text (find, replace
// all, count, save, the end of the text) waits for the rest first, with the
// progress dialog.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "FileTextSource.h"

class TTextView;

class TFileTextFeed : public QObject {
  Q_OBJECT

public:
  // Feeds control from source, which counts fileName already; blocks [0,
  // first) are in the control's text. The feed is a child of control.
  TFileTextFeed(TTextView *control, std::shared_ptr<TFileTextSource> source, qint64 first,
                const std::string &fileName);
  // Stops the count: the blocks counted so far stay readable. Whoever deletes a feed
  // whose control lives on clears the control's FBeforeTextEnd first.
  ~TFileTextFeed() override;

  // The feed of control, or null when its whole text is at hand.
  static TFileTextFeed *Of(const TTextView *control);

  const std::shared_ptr<TFileTextSource> &Source() const { return FSource; }
  // Every block of the file is in the text (or the count ended early: Failed
  // says why).
  bool IsComplete() const;
  // Waits until it is, with the progress dialog. Throws ECancelled when the
  // person cancels, EFileError when the file could not be read to its end.
  void WaitComplete();

  // Adds the blocks counted since the last time to the text.
  void Take();

  // Called once when the count ends before the file's end (the file was cut or
  // could not be read), with why.
  std::function<void(const QString &why)> FOnFailed;

private:
  QPointer<TTextView> FControl;
  std::shared_ptr<TFileTextSource> FSource;
  qint64 FAdded = 0; // blocks in the text
  std::atomic<bool> FAllIn{false}; // every block the source will count is in the text
  std::string FFileName;
};
