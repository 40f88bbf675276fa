// ctlinfo: lists a top-level window and its controls, for the scripts that
// drive the updater's dialog from the outside.
//
//   ctlinfo [--wait SECONDS] [--owned | --unowned] TITLE
//   ctlinfo --list
//   ctlinfo --drives
//
// Finds a visible top-level window whose caption is exactly TITLE (--owned:
// one that has an owner window, such as a message box; --unowned: one that
// has none; default: either), waiting up to SECONDS for it, and prints one
// line for the window and one per direct child, tab-separated:
//
//   id  class  style  visible  enabled  left  top  right  bottom  text  extra
//
// The window's own line has id "window". Coordinates are screen pixels, which
// equal X root coordinates under Wine. `extra` is "pos=P range=L-H" for a
// progress bar and "items=a|b|c" for a combo box or list box. Exit code 0 if
// the window was found, 1 if not, 2 on wrong usage. --list prints the line
// of every visible top-level window; --drives prints each drive letter with
// its type number ("C: 3" for a fixed drive). Texts and arguments are UTF-8.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum class Ownership { kAny, kOwned, kUnowned };

struct Search {
  std::string title;
  Ownership ownership = Ownership::kAny;
  HWND found = nullptr;
};

constexpr UINT kTimeoutMs = 2000;

LRESULT SendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kTimeoutMs,
                             &result)) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}

// Texts are read and printed as UTF-8, so that names in any script come
// through as the updater shows them.
std::string Utf8(const wchar_t* wide) {
  char narrow[16384] = {};
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

std::string TextOf(HWND window) {
  wchar_t buffer[4096] = {};
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, kTimeoutMs, &ignored);
  return Utf8(buffer);
}

std::string ClassOf(HWND window) {
  char name[128] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

// Item texts are fetched in their wide form: the narrow messages do not
// survive the trip to another process intact under Wine.
std::string Items(HWND window, UINT countMessage, UINT lengthMessage, UINT textMessage) {
  std::string items;
  LRESULT count = SendTimed(window, countMessage, 0, 0);
  for (LRESULT i = 0; i < count && i < 64; ++i) {
    LRESULT length = SendTimed(window, lengthMessage, static_cast<WPARAM>(i), 0);
    if (length < 0 || length > 4096)
      length = 4096;
    std::vector<wchar_t> wide(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, textMessage, static_cast<WPARAM>(i),
                          reinterpret_cast<LPARAM>(wide.data()), SMTO_ABORTIFHUNG, kTimeoutMs,
                          &ignored);
    if (i > 0)
      items += "|";
    items += Utf8(wide.data());
  }
  return "items=" + items;
}

std::string Extra(HWND window, const std::string& className) {
  if (lstrcmpiA(className.c_str(), PROGRESS_CLASSA) == 0) {
    LRESULT pos = SendTimed(window, PBM_GETPOS, 0, 0);
    LRESULT low = SendTimed(window, PBM_GETRANGE, TRUE, 0);
    LRESULT high = SendTimed(window, PBM_GETRANGE, FALSE, 0);
    return "pos=" + std::to_string(pos) + " range=" + std::to_string(low) + "-" +
           std::to_string(high);
  }
  if (lstrcmpiA(className.c_str(), "ComboBox") == 0) {
    return Items(window, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
  }
  if (lstrcmpiA(className.c_str(), "ListBox") == 0) {
    return Items(window, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
  }
  return "";
}

// A text on one line of the output: a line break in it (a status text of
// several lines) is shown as " | ".
std::string OneLine(std::string text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r')
      continue;
    if (text[i] == '\n')
      line += " | ";
    else
      line += text[i];
  }
  return line;
}

void PrintLine(const std::string& id, HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  std::string className = ClassOf(window);
  std::printf("%s\t%s\t0x%08lx\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t%s\t%s\n", id.c_str(),
              className.c_str(), static_cast<unsigned long>(::GetWindowLongA(window, GWL_STYLE)),
              ::IsWindowVisible(window) ? 1 : 0, ::IsWindowEnabled(window) ? 1 : 0, rect.left,
              rect.top, rect.right, rect.bottom, OneLine(TextOf(window)).c_str(),
              Extra(window, className).c_str());
}

BOOL CALLBACK FindTopLevel(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  if (!::IsWindowVisible(window))
    return TRUE;
  if (TextOf(window) != search->title)
    return TRUE;
  bool owned = ::GetWindow(window, GW_OWNER) != nullptr;
  if (search->ownership == Ownership::kOwned && !owned)
    return TRUE;
  if (search->ownership == Ownership::kUnowned && owned)
    return TRUE;
  search->found = window;
  return FALSE;
}

struct Children {
  HWND parent = nullptr;
  std::vector<HWND> list;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  Children* children = reinterpret_cast<Children*>(param);
  // Direct children only: a drop-down combo box has an edit field of its own.
  if (::GetParent(window) == children->parent)
    children->list.push_back(window);
  return TRUE;
}

BOOL CALLBACK PrintTopLevel(HWND window, LPARAM) {
  if (::IsWindowVisible(window))
    PrintLine("window", window);
  return TRUE;
}

int Usage() {
  std::fprintf(stderr, "usage: ctlinfo [--wait SECONDS] [--owned|--unowned] TITLE | --list\n");
  return 2;
}

}  // namespace

int main() {
  // The arguments as UTF-8: a window title may be in any script.
  int argc = 0;
  wchar_t** wideArgv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i)
    arguments.push_back(Utf8(wideArgv[i]));
  std::vector<const char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  Search search;
  double waitSeconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--drives") {
      DWORD mask = ::GetLogicalDrives();
      for (int bit = 0; bit < 26; ++bit) {
        if ((mask & (1u << bit)) == 0)
          continue;
        char root[] = {static_cast<char>('A' + bit), ':', '\\', 0};
        std::printf("%c: %u\n", root[0], ::GetDriveTypeA(root));
      }
      return 0;
    }
    if (arg == "--list") {
      ::EnumWindows(PrintTopLevel, 0);
      return 0;
    }
    if (arg == "--wait" && i + 1 < argc) {
      waitSeconds = std::atof(argv[++i]);
    } else if (arg == "--owned") {
      search.ownership = Ownership::kOwned;
    } else if (arg == "--unowned") {
      search.ownership = Ownership::kUnowned;
    } else if (search.title.empty() && arg.rfind("--", 0) != 0) {
      search.title = arg;
    } else {
      return Usage();
    }
  }
  if (search.title.empty())
    return Usage();

  DWORD deadline = ::GetTickCount() + static_cast<DWORD>(waitSeconds * 1000);
  for (;;) {
    search.found = nullptr;
    ::EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr)
      break;
    if (static_cast<LONG>(::GetTickCount() - deadline) >= 0)
      return 1;
    ::Sleep(100);
  }

  PrintLine("window", search.found);
  Children children;
  children.parent = search.found;
  ::EnumChildWindows(search.found, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children.list) {
    PrintLine(std::to_string(::GetDlgCtrlID(child)), child);
  }
  std::fflush(stdout);
  return 0;
}
