#pragma once

#include <random>
#include <string>

namespace platform {

// Suffixes no one can guess for the names of new files and folders, so that
// another user cannot plant something under the next name a tool will try.
class UnguessableNames {
 public:
  UnguessableNames();
  // Eight letters and digits, different at each call.
  std::string Next();

 private:
  std::mt19937_64 random_;
};

}  // namespace platform
