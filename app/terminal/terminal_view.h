#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/terminal/console.h"
#include "app/wizard_view.h"

// The wizard's window on a terminal: the title, the status line and the
// progress bars, drawn as a block of lines by Render. Messages and the
// folder picker ask on the terminal when the run may ask anything; the
// questions themselves (a choice, a folder) are asked by the terminal
// updater, which reads what was offered here.
class TerminalView : public WizardView {
 public:
  // `interactive`: messages and the folder picker may ask the user.
  TerminalView(Console& console, bool interactive);

  void ShowTitle(const std::string& title) override;
  void ShowStatus(const std::string& text) override { status_ = text; }
  void ShowScanProgress(uint32_t position, uint32_t foldersSearched,
                        const std::string& folder) override;
  void HideScanProgress() override { scanShown_ = false; }
  void OfferChoice(const std::vector<std::string>& installations) override;
  void AskForFolder() override {}
  void ShowFolder(const std::string&) override {}
  void AllowNext(bool allowed) override { nextAllowed_ = allowed; }
  void ShowUpdateStarted() override;
  void ShowUpdateProgress(uint32_t overall, uint32_t phase) override;
  void ShowResult(const std::string& text) override;
  void ShowFinishing(const std::string& text) override { finishing_ = text; }
  void ShowMessage(const std::string& text) override;
  bool PickFolder(const std::string& title, std::string* path) override;
  void AddLogLine(const std::string&) override {}
  // The result stays; what was said about finishing goes with the run.
  void Close() override { finishing_.clear(); }

  // Every message's text goes here as well (the terminal prints it).
  void SetMessageSink(std::function<void(const std::string&)> sink) { messages_ = std::move(sink); }

  // The installations last offered, in their order.
  const std::vector<std::string>& Offered() const { return offered_; }
  // Whether the user may go on with what was last typed.
  bool NextAllowed() const { return nextAllowed_; }

  // Shows the title, the status line and the bars that are shown.
  void Render();

 private:
  std::string BarLine(uint32_t position, uint32_t range) const;

  Console& console_;
  bool interactive_;
  std::function<void(const std::string&)> messages_;
  std::string title_;
  std::string status_;
  bool scanShown_ = false;
  uint32_t foldersSearched_ = 0;
  std::string scanFolder_;
  bool updateShown_ = false;
  uint32_t overall_ = 0;
  uint32_t phase_ = 0;
  std::string finishing_;
  std::vector<std::string> offered_;
  bool nextAllowed_ = true;
};
