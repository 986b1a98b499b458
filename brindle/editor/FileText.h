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

#include "CodePage.h"
#include "FileIO.h"
#include "FileTextSource.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;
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

  // Another program adding to the file (a log): the feed looks at the file's stamp
  // (as it was read: stamp, in code page cp) from time to time, and when the same file
  // has grown, a bar above the control offers the new text. Until StopWatching: a save
  // makes the file this editor's own.
  void WatchGrowth(const TFileStamp &stamp, TCodePage cp);
  void StopWatching();
  // Looks at the file now, as the timer does.
  void CheckGrowth();
  // Adds what the file gained since it was read to the end of the text, up to the last
  // place where its bytes may be cut (never half a character, nor half a line break),
  // after making sure the end of what was read is still there as it was read. False
  // when nothing was added (the bar then says why).
  bool TakeGrowth();
  // Called once the text holds the file up to the stamp given (every byte of it).
  std::function<void(const TFileStamp &)> FOnGrown;
  // The bar, for the tests: null before the file first grew.
  QWidget *GrowthBar() const;
  // How often the file is looked at; tests make it short. Returns the time it replaces.
  static int SetGrowthCheckMs(int ms);

private:
  void PostTake();
  void ShowBar(const QString &text, bool canTake);

  QPointer<TTextView> FControl;
  std::shared_ptr<TFileTextSource> FSource; // the part of the file being read now
  TFileStamp FStamp;      // the file as opened; empty while not watching
  TFileStamp FSeen;       // as last looked at
  TFileStamp FTaking;     // the stamp up to whose size the text is being read
  TCodePage FCodePage = TCodePage::Utf8;
  QTimer *FTimer = nullptr;
  QPointer<QWidget> FBar;
  QLabel *FBarText = nullptr;
  QPushButton *FBarTake = nullptr;
  qint64 FAdded = 0; // blocks in the text
  std::atomic<bool> FAllIn{false}; // every block the source will count is in the text
  std::atomic<bool> FTakePosted{false}; // a call of Take waits in the event queue
  std::string FFileName;
};
