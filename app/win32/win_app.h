#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace win {

class Dialog;
class WinApp;

// One command entry of the application's map: a command id that no window
// took, and the application member that handles it.
struct AppCommandEntry {
  int commandId = 0;
  void (WinApp::*handler)() = nullptr;
};

struct AppCommandMap {
  const AppCommandMap* base = nullptr;
  const AppCommandEntry* entries = nullptr;
  size_t count = 0;
};

template <typename T>
AppCommandEntry OnAppCommand(int commandId, void (T::*handler)()) {
  AppCommandEntry entry;
  entry.commandId = commandId;
  entry.handler = static_cast<void (WinApp::*)()>(handler);
  return entry;
}

// The application object. Exactly one exists, constructed before WinMain
// runs; WinMain calls its InitInstance and the program ends when that
// returns.
class WinApp {
 public:
  WinApp();
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // Runs the application. The base has nothing to prepare.
  virtual BOOL InitInstance();

  // Routes a command that no window took; true if an entry handled it.
  bool OnCmdMsg(int commandId, UINT notification);

  // The help command. The updater ships no help file, so it has nothing to
  // open.
  void OnHelp() {}

  // Names the registry key under which profile values would be kept. The
  // updater keeps none, so the name is only remembered.
  void SetRegistryKey(const std::string& key) { registryKey_ = key; }
  const std::string& RegistryKey() const { return registryKey_; }

  Dialog* mainWindow = nullptr;

 protected:
  virtual const AppCommandMap* GetMessageMap() const;

 private:
  std::string registryKey_;
};

// The one application object, or nullptr before it is constructed.
WinApp* AppInstance();

}  // namespace win
