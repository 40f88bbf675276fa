#pragma once

#include <string>

#include "app/headless_view.h"
#include "app/terminal/console.h"

// The wizard's window on a terminal: the state the headless view keeps,
// shown as a block of lines: the title, the status line and the progress
// bars. Message boxes and the folder picker ask on the terminal when the run
// may ask anything.
class TerminalView : public HeadlessView {
 public:
  // `interactive`: message boxes and the folder picker may ask the user.
  // The message sink (SetMessageSink) takes every message box's text.
  TerminalView(Console& console, bool interactive);

  void SetCaption(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  bool PickFolder(const std::string& title, std::string* path) override;

  // Shows the visible controls on the console.
  void Render();

 private:
  std::string BarLine(const Bar& bar) const;

  Console& console_;
  bool interactive_;
};
