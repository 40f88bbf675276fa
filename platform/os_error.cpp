#include "platform/os_error.h"

std::string platform::OsError::Describe() const {
  std::string text = operation;
  if (!path.empty())
    text += " '" + path + "'";
  text += ": ";
  if (!detail.empty()) {
    text += detail;
  } else {
    text += OsErrorText(code) + " (" + std::to_string(code) + ")";
  }
  return text;
}

platform::OsError platform::MakeOsError(const std::string& operation, const std::string& path) {
  OsError error;
  error.operation = operation;
  error.path = path;
  error.code = LastOsError();
  return error;
}

platform::OsError platform::MakeOsError(const std::string& operation, const std::string& path,
                                        int code) {
  OsError error;
  error.operation = operation;
  error.path = path;
  error.code = code;
  return error;
}
