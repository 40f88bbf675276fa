/*
 * Writes and reads a journal of update steps as a run of records, each framed by its body's size
 * and a CRC-32. Write puts down a begin record and all steps, and Commit later appends the record
 * that marks them committed through the same open file. ParseJournal walks the same frames and
 * stops at the first torn or unknown record, so a file cut short still yields the steps before the
 * cut. Parsing does not judge the paths; StaysInInstallation does that as a separate call.
 */
#include "update/journal.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"

namespace {

constexpr uint8_t kBeginRecord = 1;
constexpr uint8_t kCommitRecord = 4;
constexpr char kMagic[8] = {'Q', 'U', 'I', 'L', 'L', 'J', 'N', 'L'};
constexpr uint32_t kFormatVersion = 1;
// A record's size and check value come before its body.
constexpr size_t kFrameSize = 8;
// No record is larger: two paths of at most this many bytes and their
// lengths. A larger size can only come from a torn or foreign file. The
// longest Windows path, 32,767 UTF-16 units, takes at most three UTF-8
// bytes a unit.
constexpr uint32_t kLongestPath = 3 * 32768;
// One kind byte and two texts, each a four-byte length and its bytes: 1 + 2 * (4 + 98304) =
// 196617.
constexpr uint32_t kLargestBody = 1 + 2 * (4 + kLongestPath);

using Bytes = std::vector<unsigned char>;

void AppendText(Bytes* body, const std::string& text) {
  platform::AppendU32(body, static_cast<uint32_t>(text.size()));
  body->insert(body->end(), text.begin(), text.end());
}

void AppendRecord(Bytes* out, const Bytes& body) {
  platform::AppendU32(out, static_cast<uint32_t>(body.size()));
  platform::AppendU32(
      out, static_cast<uint32_t>(crc32(0L, body.data(), static_cast<uInt>(body.size()))));
  out->insert(out->end(), body.begin(), body.end());
}

// Always 21 bytes: kind 1, magic 8, version 4, step count 8. ParseJournal relies on this fixed
// size and on the count coming last.
Bytes BeginBody(uint64_t steps) {
  Bytes body{kBeginRecord};
  body.insert(body.end(), kMagic, kMagic + sizeof kMagic);
  platform::AppendU32(&body, kFormatVersion);
  platform::AppendU64(&body, steps);
  return body;
}

// The kind's numeric value goes into the file as it is, so renumbering JournalStep::Kind would
// change how existing journals are read. A folder step carries only `to`, and ParseStep must take
// the fields in this same order.
Bytes StepBody(const JournalStep& step) {
  Bytes body{static_cast<uint8_t>(step.kind)};
  if (step.kind == JournalStep::Kind::kMove)
    AppendText(&body, step.from);
  AppendText(&body, step.to);
  return body;
}

// Reads the records of a journal's bytes one by one.
class RecordReader {
 public:
  explicit RecordReader(const Bytes& bytes) : bytes_(bytes) {}

  // The next whole record's body; false at the end or at a torn record.
  bool Next(const unsigned char** body, uint32_t* size) {
    // `at_` never passes the end of the bytes, so this subtraction cannot wrap around.
    if (bytes_.size() - at_ < kFrameSize)
      return false;
    const uint32_t length = platform::LoadU32(&bytes_[at_]);
    const uint32_t check = platform::LoadU32(&bytes_[at_ + 4]);
    // A zero length is refused because callers read body[0] unchecked. The length is held against
    // the bytes left before the CRC runs over them.
    if (length == 0 || length > kLargestBody || bytes_.size() - at_ - kFrameSize < length)
      return false;
    const unsigned char* start = &bytes_[at_ + kFrameSize];
    if (static_cast<uint32_t>(crc32(0L, start, length)) != check)
      return false;
    // Moves on only past a whole record, so after a torn one each further call stops at the same
    // place. The body handed out points into the caller's bytes and lives no longer than they do.
    at_ += kFrameSize + length;
    *body = start;
    *size = length;
    return true;
  }

 private:
  const Bytes& bytes_;
  size_t at_ = 0;
};

// Reads a text field of a record body; false if the body is too short.
bool TakeText(const unsigned char* body, uint32_t size, uint32_t* at, std::string* text) {
  // Callers keep `*at` at or below `size`; with that, neither subtraction here can wrap.
  if (size - *at < 4)
    return false;
  const uint32_t length = platform::LoadU32(body + *at);
  *at += 4;
  if (length > kLongestPath || size - *at < length)
    return false;
  text->assign(reinterpret_cast<const char*>(body + *at), length);
  *at += length;
  return true;
}

bool ParseStep(const unsigned char* body, uint32_t size, JournalStep* step) {
  // Starts behind the kind byte. The closing `at == size` tests refuse a body with bytes left over
  // after its last text.
  uint32_t at = 1;
  switch (body[0]) {
    case static_cast<uint8_t>(JournalStep::Kind::kMove):
      step->kind = JournalStep::Kind::kMove;
      return TakeText(body, size, &at, &step->from) && TakeText(body, size, &at, &step->to) &&
             at == size;
    case static_cast<uint8_t>(JournalStep::Kind::kMakeFolder):
      step->kind = JournalStep::Kind::kMakeFolder;
      step->from.clear();
      return TakeText(body, size, &at, &step->to) && at == size;
    default:
      return false;
  }
}

}  // namespace

JournalRead ReadJournal(const std::string& path, JournalContents* contents,
                        platform::OsError* error) {
  *contents = JournalContents();
  if (platform::GetPathKind(path) == platform::PathKind::kMissing)
    return JournalRead::kMissing;
  platform::FileStream stream;
  if (!stream.Open(path, "rb")) {
    platform::StoreError(error, platform::MakeOsError("open", path));
    return JournalRead::kFailed;
  }
  Bytes bytes;
  unsigned char chunk[65536];
  for (;;) {
    size_t got = stream.Read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + got);
    // A short read means either the end of the file or an error; the check after the loop tells
    // them apart.
    if (got < sizeof chunk)
      break;
  }
  if (stream.Failed()) {
    platform::StoreError(error, platform::MakeOsError("read", path, stream.Error()));
    return JournalRead::kFailed;
  }
  return ParseJournal(bytes, contents);
}

JournalRead ParseJournal(const Bytes& bytes, JournalContents* contents) {
  *contents = JournalContents();
  RecordReader records(bytes);
  const unsigned char* body = nullptr;
  uint32_t size = 0;
  // Serves as a pattern: only its first 13 bytes (kind, magic, version) are compared, so the zero
  // count does not matter.
  const Bytes begin = BeginBody(0);
  // The first record names the format; its step count is not needed, as the
  // steps themselves are read until the first torn one.
  if (!records.Next(&body, &size) || size != begin.size() ||
      std::memcmp(body, begin.data(), 1 + sizeof kMagic + 4) != 0) {
    return JournalRead::kUnreadable;
  }
  while (records.Next(&body, &size)) {
    if (body[0] == kCommitRecord && size == 1) {
      contents->committed = true;
      break;
    }
    JournalStep step;
    // A record that is whole but no valid step ends the reading just as a torn one does: the
    // result is still kGood, with the earlier steps and `committed` false.
    if (!ParseStep(body, size, &step))
      break;
    contents->steps.push_back(std::move(step));
  }
  return JournalRead::kGood;
}

bool StaysInInstallation(const JournalContents& contents) {
  // Checks the path level by level, by its text alone. "a/b" passes; "a//b" and "a/" fail because
  // each has an empty level, the latter after its final separator.
  auto inside = [](const std::string& path) {
    if (path.empty() || platform::IsAbsolutePath(path) || platform::IsPathSeparator(path.front()))
      return false;
    size_t start = 0;
    for (;;) {
      size_t end = start;
      while (end < path.size() && !platform::IsPathSeparator(path[end]))
        ++end;
      const std::string_view level(path.data() + start, end - start);
      // On Windows a drive letter or a stream name (":") leads elsewhere.
      if (level.empty() || level == "." || level == ".." ||
          (platform::kPathSeparator == '\\' && level.find(':') != std::string_view::npos)) {
        return false;
      }
      if (end == path.size())
        return true;
      start = end + 1;
    }
  };
  for (const JournalStep& step : contents.steps) {
    if ((step.kind == JournalStep::Kind::kMove && !inside(step.from)) || !inside(step.to))
      return false;
  }
  return true;
}

// Counts the commit record too, so an empty list gives 8 + 21 + 8 + 1 = 38. A folder step to "a/b"
// adds 8 + 1 + 4 + 3 = 16. The sums must follow any change to StepBody or AppendRecord.
uint64_t JournalSize(const std::vector<JournalStep>& steps) {
  uint64_t size = kFrameSize + BeginBody(0).size() + kFrameSize + 1;
  for (const JournalStep& step : steps) {
    size += kFrameSize + 1 + 4 + step.to.size();
    if (step.kind == JournalStep::Kind::kMove)
      size += 4 + step.from.size();
  }
  return size;
}

bool JournalWriter::Write(const std::string& path, const std::vector<JournalStep>& steps,
                          platform::OsError* error) {
  platform::FolderHandle folder;
  if (!folder.Open(platform::Parent(path))) {
    platform::StoreError(error, platform::MakeOsError("create", path));
    return false;
  }
  return Write(folder, platform::NameOf(path), steps, error);
}

bool JournalWriter::Write(const platform::FolderHandle& folder, const std::string& name,
                          const std::vector<JournalStep>& steps, platform::OsError* error) {
  path_ = platform::Join(folder.Path(), name);
  for (const JournalStep& step : steps) {
    // Checked before the file is created, so a refusal leaves nothing behind. The reader would
    // take a longer text for a damaged record and drop it with every step after it.
    if (step.from.size() > kLongestPath || step.to.size() > kLongestPath) {
      platform::StoreError(error, platform::MakeTextError("write", path_, "a path is too long"));
      return false;
    }
  }
  Bytes out;
  out.reserve(JournalSize(steps));
  AppendRecord(&out, BeginBody(steps.size()));
  for (const JournalStep& step : steps)
    AppendRecord(&out, StepBody(step));
  // Made new: nothing may stand in its place, not even a link.
  if (!folder.CreateNewFile(name, &file_, platform::FileAccess::kOwnerOnly)) {
    platform::StoreError(error, platform::MakeOsError("create", path_));
    return false;
  }
  return AppendDurably(out, error);
}

// Needs a Write that succeeded and no Close since, as it appends to the file left open there.
// Until this nine-byte record is whole in the file, ParseJournal reports the journal as not
// committed.
bool JournalWriter::Commit(platform::OsError* error) {
  Bytes out;
  AppendRecord(&out, Bytes{kCommitRecord});
  return AppendDurably(out, error);
}

bool JournalWriter::AppendDurably(const Bytes& out, platform::OsError* error) {
  if (!file_.Write(out.data(), out.size())) {
    platform::StoreError(error, platform::MakeOsError("write", path_));
    return false;
  }
  // Success is reported only once the flush has gone through as well; a write alone does not
  // count.
  if (!file_.Flush()) {
    platform::StoreError(error, platform::MakeOsError("flush", path_));
    return false;
  }
  return true;
}

void JournalWriter::Close() {
  file_.Close();
}
