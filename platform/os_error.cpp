/*
 * Builds failure records and turns them into text. The Make functions only fill in fields;
 * Describe chooses the wording later, from whichever fields are set.
 */
#include "platform/os_error.h"

std::string platform::OsError::Describe() const {
  // A detail wins over the code; with an empty detail, code 5 gives the system's text followed by
  // " (5)".
  std::string reason =
      !detail.empty() ? detail : OsErrorText(code) + " (" + std::to_string(code) + ")";
  // Without an operation the path names a place (see MakeFaultAt).
  if (operation.empty())
    return path.empty() ? reason : path + ": " + reason;
  std::string text = operation;
  if (!path.empty())
    text += " '" + path + "'";
  return text + ": " + reason;
}

platform::OsError platform::MakeOsError(const std::string& operation, const std::string& path) {
  OsError error;
  error.operation = operation;
  error.path = path;
  // Callers must get here before another failing platform call replaces the thread's last error.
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

platform::OsError platform::MakeFaultAt(const std::string& place, const std::string& detail) {
  // The empty operation makes Describe print the place unquoted, then the detail.
  return MakeTextError(std::string(), place, detail);
}

platform::OsError platform::MakeTextError(const std::string& operation, const std::string& path,
                                          const std::string& detail) {
  OsError error;
  error.operation = operation;
  error.path = path;
  error.detail = detail;
  return error;
}
