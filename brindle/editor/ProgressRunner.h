#pragma once
// Long file work off the window's thread, with a progress dialog that can cancel it.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class QWidget;

// The person cancelled a long open or save; nothing was changed.
class ECancelled : public std::runtime_error {
public:
  explicit ECancelled(const std::string &path) : std::runtime_error("cancelled: " + path), FPath(path) {}
  const std::string &Path() const { return FPath; }

private:
  std::string FPath;
};

// The person chose to leave one file as it is (another program changed it); a Save All
// goes on with the next document, everything else takes it as a cancel.
class ESkipped : public ECancelled {
public:
  using ECancelled::ECancelled;
};

// What a background job and the waiting window share.
class TProgress {
public:
  void SetTotal(int64_t total) { FTotal = total > 0 ? total : 1; }
  void SetDone(int64_t done) { FDone = done; }
  // Permille of the work done.
  int Permille() const { return int(FDone * 1000 / FTotal); }
  void Cancel() { FCancelled = true; }
  bool IsCancelled() const { return FCancelled; }
  // Past this point the job finishes whatever is asked (e.g. while it replaces a file).
  void SetCancellable(bool on) { FCancellable = on; }
  bool IsCancellable() const { return FCancellable; }

private:
  std::atomic<int64_t> FDone{0};
  std::atomic<int64_t> FTotal{1};
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FCancellable{true};
};

// Runs job on a worker thread and returns when it ends, rethrowing what it threw. The
// window keeps painting; input waits until, after about half a second, a modal progress
// dialog showing label (the file's name) appears; its Cancel sets the job's cancel flag.
// step, when given, is the part of the work that belongs to the window's thread: it is
// called there over and over while the job runs, between events, and should return
// within a few tens of milliseconds.
void RunWithProgress(QWidget *window, const QString &label, const std::function<void(TProgress &)> &job,
                     const std::function<void(TProgress &)> &step = {});

// Whether a long open, save or replace runs now (on the window's thread, nested calls
// included). While it runs the window only paints: commands and closing wait.
bool IsLongWorkRunning();

// How long work that may end soon holds the window, letting no event through: ms, so that
// quick work shows and repaints nothing; 0 once tests have turned that off, so that the
// events they send arrive while the work runs however fast the machine is.
int QuickWorkMs(int ms);
// Returns the setting it replaces.
bool SetQuickWorkHolds(bool on);

// How long work may hold the window before the progress dialog appears (about half a
// second unless set; tests set 0 to reach the dialog with little work). Returns the
// delay it replaces.
int SetProgressDialogDelay(int ms);
