/*
 * Stands in for the wizard's window in tests: calls overwrite public fields that hold what would
 * be on screen now, and those whose sequence matters also append to a history. Tests set
 * pickerChooses and pickerFolder beforehand to answer the folder picker, and can set onMessage and
 * onClose to act in the middle of a call. Nothing here is locked, so a test must not read the
 * fields while another thread is calling the view.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/wizard_view.h"

// A view that remembers everything the wizard asked of it: what it shows
// now, and the status texts and bar positions in the order they came.
class RecordingView : public WizardView {
 public:
  void ShowTitle(const std::string& text) override { title = text; }
  void ShowStatus(const std::string& text) override {
    status = text;
    statusHistory.push_back(text);
  }
  // Only the positions keep a history; the folder and the count hold the latest call's values.
  void ShowScanProgress(uint32_t position, uint32_t foldersSearched,
                        const std::string& folder) override {
    scanShown = true;
    scanPositions.push_back(position);
    scanFolder = folder;
    scanSearched = foldersSearched;
  }
  void HideScanProgress() override { scanShown = false; }
  void OfferChoice(const std::vector<std::string>& installations) override {
    offered = installations;
    choiceShown = true;
  }
  void AskForFolder() override { folderAsked = true; }
  void ShowFolder(const std::string& folder) override { pathField = folder; }
  void AllowNext(bool allowed) override { nextAllowed = allowed; }
  // The offered list and the folder field keep their contents; only the flags change. The counter
  // lets a test notice a second start.
  void ShowUpdateStarted() override {
    choiceShown = false;
    folderAsked = false;
    updateShown = true;
    ++updateStarts;
  }
  void ShowUpdateProgress(uint32_t overall, uint32_t phase) override {
    overallPositions.push_back(overall);
    phasePositions.push_back(phase);
  }
  // The result shares the status field and its history with ShowStatus, so it follows the earlier
  // status texts there.
  void ShowResult(const std::string& text) override {
    status = text;
    statusHistory.push_back(text);
    updateShown = false;
    scanShown = false;
    resultShown = true;
  }
  void ShowFinishing(const std::string& text) override {
    finishing = text;
    finishingHistory.push_back(text);
  }
  // The text is stored before the hook runs, so the hook already finds it in messages.
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (onMessage)
      onMessage(text);
  }
  // The title is recorded even when the picker is cancelled, and *path is then left untouched.
  bool PickFolder(const std::string& title, std::string* path) override {
    pickerTitles.push_back(title);
    if (!pickerChooses)
      return false;
    *path = pickerFolder;
    return true;
  }
  void AddLogLine(const std::string& line) override { logLines.push_back(line); }
  // A count rather than a flag, so that closing twice shows.
  void Close() override {
    ++closeCount;
    if (onClose)
      onClose();
  }

  std::string title;
  std::string status;
  std::vector<std::string> statusHistory;
  bool scanShown = false;
  std::vector<uint32_t> scanPositions;
  uint32_t scanSearched = 0;
  std::string scanFolder;
  bool choiceShown = false;
  std::vector<std::string> offered;
  bool folderAsked = false;
  std::string pathField;
  // Starts out true, unlike the other flags: Next counts as allowed until the wizard forbids it.
  bool nextAllowed = true;
  bool updateShown = false;
  int updateStarts = 0;
  std::vector<uint32_t> overallPositions;
  std::vector<uint32_t> phasePositions;
  bool resultShown = false;
  std::string finishing;
  std::vector<std::string> finishingHistory;
  std::vector<std::string> messages;
  std::function<void(const std::string&)> onMessage;
  bool pickerChooses = false;
  std::string pickerFolder;
  std::vector<std::string> pickerTitles;
  std::vector<std::string> logLines;
  int closeCount = 0;
  std::function<void()> onClose;
};
