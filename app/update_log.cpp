/*
 * Turns the events of a run into timestamped lines appended to one file. Simple events build their
 * text and hand it to Note; those that touch the phase do their steps inside one Locked call, and
 * every line ends in WriteLocked. One mutex guards the file, its path, the open phase and the
 * pending report. The methods named with Locked at the end expect it to be held, and as it is not
 * recursive, they must not call Note, Path or IsOpen. A failed open or write closes the file, and
 * later lines are dropped.
 */
#include "app/update_log.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "app/report_text.h"
#include "platform/local_time.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/system_conventions.h"

namespace {

using Clock = std::chrono::steady_clock;

// Names found in a package or on a disk may hold line ends or other control
// characters; written as they are, they would break a line in two or forge
// one. They are written as \xNN instead.
std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    // The comparison needs the unsigned byte: where char is signed, the bytes of a UTF-8 sequence
    // are negative and would count as below 0x20. Bytes from 0x80 up are kept, while a line feed
    // becomes the four characters \x0a.
    if (byte < 0x20 || byte == 0x7f) {
      // A backslash, an x, two hex digits and the terminating null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

// "2025-01-09 14:03:22.123", local time.
std::string TimeStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the second: 5007 ms since the epoch leaves 7, which is
  // printed as .007.
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm local = platform::LocalTime(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis.count()));
  return text;
}

std::string Seconds(Clock::duration elapsed) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

// The run's time counts from construction, not from Open, so the total written by End includes
// whatever came before the log was opened.
UpdateLog::UpdateLog(ProblemReport reportProblem)
    : reportProblem_(std::move(reportProblem)), runStart_(Clock::now()) {}

// The swap empties pendingReport_, so a report is delivered once. Calling reportProblem_ outside
// the guarded block lets that function use Note or Path itself; under the lock it would deadlock.
template <typename Work>
void UpdateLog::Locked(Work work) {
  std::string report;
  {
    std::lock_guard<std::mutex> guard(lock_);
    work();
    report.swap(pendingReport_);
  }
  if (!report.empty() && reportProblem_)
    reportProblem_(report);
}

bool UpdateLog::Open(const std::string& path) {
  bool opened = false;
  Locked([&] {
    // Set before the file is opened, because ReportLocked puts path_ into its text.
    path_ = platform::AbsolutePath(path);
    opened = file_.Open(path_, platform::AppendFile::Mode::kOpenOrCreate);
    // The error is read as an argument, so before ReportLocked closes the file, which could
    // replace it.
    if (!opened)
      ReportLocked("cannot be opened", platform::LastOsError());
  });
  return opened;
}

bool UpdateLog::OpenInTemporaryFolder(const std::string& stem) {
  bool opened = false;
  Locked([&] {
    std::tm local = platform::LocalTime(std::time(nullptr));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string base =
        platform::Join(platform::TemporaryFolder(),
                       stem + "-" + stamp + "-" + std::to_string(platform::ProcessId()));
    // The temporary folder is shared: a name that is taken, whoever took it,
    // is passed over rather than written into.
    int error = 0;
    // Ten names at most: base.log, then base-1.log to base-9.log. A failure of whatever kind moves
    // on to the next name. If all fail, path_ holds the last name tried and error belongs to that
    // attempt.
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
      path_ = base + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".log";
      opened = file_.Open(path_, platform::AppendFile::Mode::kCreateNew);
      if (!opened)
        error = platform::LastOsError();
    }
    if (!opened)
      ReportLocked("cannot be created", error);
  });
  return opened;
}

bool UpdateLog::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return file_.IsOpen();
}

std::string UpdateLog::Path() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_;
}

// Gives up on the log. Closing the file is what turns later WriteLocked calls into no-ops.
// reported_ is not cleared again, so a second failure closes the file but leaves no text. The text
// is only stored here, for Locked to deliver.
void UpdateLog::ReportLocked(const std::string& what, int osError) {
  file_.Close();
  if (reported_)
    return;
  reported_ = true;
  pendingReport_ = "The log " + path_ + " " + what + ": " + platform::OsErrorText(osError) + " (" +
                   std::to_string(osError) + "). The update goes on without a log.";
}

void UpdateLog::WriteLocked(const std::string& text) {
  if (!file_.IsOpen())
    return;
  // The line end is added after OneLine has run, or it would be escaped along with the text.
  if (!file_.Append(TimeStamp() + "  " + OneLine(text) + platform::kLineEnd))
    ReportLocked("could not be written", platform::LastOsError());
}

// Does nothing when no phase is open, so WorkerFinished followed by End writes the last phase's
// time once.
void UpdateLog::EndPhaseLocked() {
  if (!phase_)
    return;
  WriteLocked("Phase " + std::to_string(static_cast<uint32_t>(*phase_)) + " took " +
              Seconds(Clock::now() - phaseStart_));
  phase_.reset();
}

void UpdateLog::Note(const std::string& text) {
  Locked([&] { WriteLocked(text); });
}

void UpdateLog::PhaseStarted(UpdatePhase phase) {
  Locked([&] {
    // The earlier phase's time has to be written before phase_ and phaseStart_ are overwritten.
    // Holding one lock for both lines keeps other threads' lines from coming between them.
    EndPhaseLocked();
    phase_ = phase;
    phaseStart_ = Clock::now();
    WriteLocked("Phase " + std::to_string(static_cast<uint32_t>(phase)) + ": " +
                PhaseDescription(phase));
  });
}

void UpdateLog::FileChanged(FileChange change, const std::string& path, uint64_t bytes) {
  std::string text;
  switch (change) {
    case FileChange::kAdded:
      text = "Added " + path + " (" + std::to_string(bytes) + " bytes)";
      break;
    case FileChange::kReplaced:
      text = "Replaced " + path + " (" + std::to_string(bytes) + " bytes)";
      break;
    // The size is not used for a removal.
    case FileChange::kRemoved:
      text = "Removed " + path;
      break;
  }
  Note(text);
}

void UpdateLog::Failure(const platform::OsError& failure) {
  Note("Failed: " + failure.Describe());
}

void UpdateLog::Recovered(EarlierUpdate what) {
  Note(EarlierUpdateText(what));
}

void UpdateLog::ChangesUndone() {
  Note("Every change made was undone; the installation is as it was.");
}

void UpdateLog::Planned(const PlannedChange& planned) {
  Note("Would " + DescribePlannedChange(planned));
}

// Ends the last phase at this point, so that its time leaves out whatever happens between here and
// End.
void UpdateLog::WorkerFinished() {
  Locked([&] { EndPhaseLocked(); });
}

void UpdateLog::End(UpdateOutcome outcome, const std::string& summary, bool dryRun) {
  Locked([&] {
    EndPhaseLocked();
    if (!summary.empty())
      WriteLocked("Shown to the user: " + summary);
    const OutcomeRow& row = RowOf(outcome);
    // Only kUpdated is reworded for a dry run; a dry run with another outcome is logged with that
    // outcome's own name and meaning. The exit code is written either way.
    const std::string result = dryRun && outcome == UpdateOutcome::kUpdated
                                   ? "dry run (the update would start; nothing was changed)"
                                   : std::string(row.name) + " (" + row.meaning + ")";
    WriteLocked("Outcome: exit code " + std::to_string(ExitCode(outcome)) + ", " + result +
                " after " + Seconds(Clock::now() - runStart_));
  });
}
