// Another user racing the updater, for the race tests: started as that user
// (setpriv), it swaps folders of the installation for links to a place the
// user may not change, each time the test says the updater has reached the
// moment to race it.
//
//   update_race_user TARGET
//
// Reads one line per race from standard input: a path, or a folder path
// followed by "/*" for every folder in it. Each folder named is renamed
// aside (to NAME.aside) and a link to TARGET is made in its place. Answers
// "swapped N" with the number of folders swapped, then waits for the next
// line; ends at the end of its input.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool SwapForLink(const std::string& path, const std::string& target) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  return ::rename(path.c_str(), (path + ".aside").c_str()) == 0 &&
         ::symlink(target.c_str(), path.c_str()) == 0;
}

std::vector<std::string> FoldersIn(const std::string& folder) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && entry->d_type == DT_DIR)
      found.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: update_race_user TARGET\n");
    return 2;
  }
  const std::string target = argv[1];
  std::string line;
  while (std::getline(std::cin, line)) {
    int swapped = 0;
    if (line.size() > 2 && line.compare(line.size() - 2, 2, "/*") == 0) {
      for (const std::string& folder : FoldersIn(line.substr(0, line.size() - 2)))
        swapped += SwapForLink(folder, target) ? 1 : 0;
    } else {
      swapped += SwapForLink(line, target) ? 1 : 0;
    }
    std::cout << "swapped " << swapped << std::endl;
  }
  return 0;
}
