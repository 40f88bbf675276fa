/*
 * Runs osslsigncode as a child process to sign Windows updaters and to judge the signatures they
 * carry. CheckSigningOptions comes before SignUpdater, which relies on its findings and does not
 * repeat them. Both signing and checking go through RunTool, and what the tool printed is then
 * read as text, either into a ToolVerdict or into a one-line complaint for the user.
 * CheckSignature combines up to two verify runs into a SignatureReport, whose Describe and Fails
 * turn the state into words and a pass or fail. Secrets and certificates that the tool must read
 * from files live in a PrivateFolder for as long as the calling function runs.
 */
#include "tools/pack/authenticode.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/tool_files.h"
#include "tools/pack/pe_resources.h"
#include "tools/pack/signature_certificates.h"
#include "tools/pack/stamp.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

const char kToolMissing[] = "not installed here (it comes in the Debian package osslsigncode)";

using platform::MakeTextError;
using platform::OsError;
using platform::StoreError;

// A folder of this process's own below the system's temporary folder,
// readable by its owner only, removed with everything in it when the object
// goes. The key's password, and the certificates that a signature carries,
// pass through it on their way to the signing tool, which reads both from
// files only.
class PrivateFolder {
 public:
  // Starts without a folder: the first Write makes it, so a run that has nothing to hand over
  // leaves no trace on disk. Copying is ruled out because each copy's destructor would remove the
  // same folder.
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    // An empty path means that no folder was ever made. The error_code form keeps remove_all from
    // throwing out of a destructor.
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }

  // Writes `content` into a new file `name` that only the owner can read.
  bool Write(const std::string& name, const std::string& content, std::string* path,
             OsError* error) {
    if (path_.empty() && !Create(error))
      return false;
    *path = (path_ / name).string();
    std::error_code failure;
    {
      std::ofstream out(*path, std::ios::binary | std::ios::trunc);
      // The mode is narrowed while the file is still empty, and the content is written only if
      // that worked.
      fs::permissions(*path, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace, failure);
      if (out && !failure)
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
      // Closing flushes the buffer, so a full disk may show only here. The stream has to be tested
      // after close, not just after write.
      out.close();
      if (out && !failure)
        return true;
    }
    // `failure` is set only by the permissions call; otherwise the stream failed and the reason is
    // taken from errno.
    StoreError(error, failure ? MakeTextError("protect", *path, failure.message())
                              : platform::MakeOsError("write", *path, errno));
    return false;
  }

 private:
  // Makes the folder and sets path_, trying up to 100 random names below the system's temporary
  // folder. On failure the reason goes to `error`.
  bool Create(OsError* error) {
    std::error_code failure;
    fs::path base = fs::temp_directory_path(failure);
    if (failure) {
      StoreError(error, MakeTextError("find the temporary folder", "", failure.message()));
      return false;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::ostringstream name;
      name << "quillmar-pack-" << std::hex << random() << random();
      fs::path candidate = base / name.str();
      // create_directory reports an existing folder as not created, so a
      // folder someone else made under that name is never taken over.
      if (!fs::create_directory(candidate, failure) || failure)
        continue;
      // Stored before the mode is changed, so that the destructor removes the folder even if
      // narrowing its permissions fails.
      path_ = candidate;
      fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, failure);
      if (failure) {
        StoreError(error, MakeTextError("protect", path_.string(), failure.message()));
        return false;
      }
      return true;
    }
    StoreError(error, MakeTextError("create a temporary folder in", base.string(),
                                    "every name tried was taken"));
    return false;
  }

  fs::path path_;
};

// kDer also stands for whatever FormatOf does not recognise, so it is no proof that the file holds
// a certificate.
enum class CertificateFormat { kPem, kDer, kPkcs12 };

// The start of a file, for telling its format; false if it cannot be read.
bool ReadStart(const std::string& path, size_t count, std::string* start) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  start->assign(count, '\0');
  in.read(&(*start)[0], static_cast<std::streamsize>(count));
  // A file shorter than `count` ends the read with eof and fail set but not bad, so it still
  // counts as read. The buffer is cut to what arrived: a 900-byte file read with count 4096 gives
  // 900 bytes, an empty one gives an empty string and true.
  start->resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

// PEM is text with "-----BEGIN" blocks. A PKCS#12 file is a DER sequence
// that opens with the version number 3, where a certificate opens with a
// sequence of its own.
CertificateFormat FormatOf(const std::string& start) {
  if (start.find("-----BEGIN") != std::string::npos)
    return CertificateFormat::kPem;
  if (start.size() > 4 && static_cast<unsigned char>(start[0]) == 0x30) {
    // Finds the first element inside the outer sequence. Byte 1 is the length itself if its top
    // bit is clear; otherwise its low seven bits say how many length bytes follow. For 30 82 0A 10
    // 02 01 03, 0x82 means two more bytes, so `at` becomes 2 + 2 = 4, and 02 01 03 there is the
    // integer 3: PKCS#12. A certificate has 30 at that place and falls through to kDer.
    size_t at = 2;
    unsigned char length = static_cast<unsigned char>(start[1]);
    if (length & 0x80)
      at += length & 0x7F;
    // The length byte comes from the file and can push `at` as far as 129, so the bound is tested
    // before any of the three bytes is read.
    if (at + 2 < start.size() && start[at] == 0x02 && start[at + 1] == 0x01 &&
        start[at + 2] == 0x03) {
      return CertificateFormat::kPkcs12;
    }
  }
  return CertificateFormat::kDer;
}

bool Readable(const std::string& path, const std::string& what, OsError* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    StoreError(error, platform::MakeOsError("read the " + what, path, errno));
    return false;
  }
  // On Linux a folder can be opened for reading without an error, so a successful open does not
  // yet show that the path is a file.
  std::error_code failure;
  if (!fs::is_regular_file(path, failure)) {
    StoreError(error, MakeTextError("read the " + what, path, "not a file"));
    return false;
  }
  return true;
}

std::string Trim(const std::string& text) {
  size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string::npos)
    return "";
  size_t to = text.find_last_not_of(" \t\r\n");
  return text.substr(from, to - from + 1);
}

// getline drops the newline but keeps a carriage return before it, so callers trim each line.
// Empty text gives no lines, and a last line without a newline is still returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// An entry of OpenSSL's error queue as the tool prints it:
// "<thread>:error:<code>:<library>:<function>:<reason>:<file>:<line>:<data>".
bool IsErrorQueueLine(const std::string& line) {
  // All that stands before the first ":error:" must be hexadecimal digits, and at least one. In
  // "40E7:error:0A" the colon and the first other character are both at 4, so it matches; in
  // "Note:error:" the first other character is at 0, so it does not.
  size_t colon = line.find(":error:");
  return colon != std::string::npos && colon > 0 &&
         line.find_first_not_of("0123456789ABCDEFabcdef") == colon;
}

// What the tool said when it failed, without OpenSSL's error queue and its
// password prompts: "Failed to decode private key file: key.pem (Wrong
// password?); Failed to read key or certificates".
std::string ToolComplaint(const std::string& output) {
  std::string complaint;
  for (const std::string& raw : Lines(output)) {
    std::string line = Trim(raw);
    size_t prompt;
    // The prompt ends without a newline, so a message can follow it on the same line. Only the
    // prompt's 22 characters are cut out, and the rest is kept.
    while ((prompt = line.find("Enter PEM pass phrase:")) != std::string::npos)
      line.erase(prompt, 22);
    line = Trim(line);
    // A bare "Failed" tells the user nothing. If no line is left the result is empty, and callers
    // then put their own words in its place.
    if (line.empty() || line == "Failed" || IsErrorQueueLine(line))
      continue;
    complaint += (complaint.empty() ? "" : "; ") + line;
  }
  return complaint;
}

// True means only that the tool ran, not that it succeeded: callers must look at
// result->exitStatus themselves. False means it could not be run, with a plain hint in `error` if
// the program was not found.
bool RunTool(const std::vector<std::string>& arguments, platform::ProcessResult* result,
             OsError* error) {
  std::vector<std::string> command = {kSigningTool};
  command.insert(command.end(), arguments.begin(), arguments.end());
  OsError failure;
  bool notFound = false;
  if (platform::RunProcess(command, result, &failure, &notFound))
    return true;
  StoreError(error, notFound ? MakeTextError("start", kSigningTool, kToolMissing) : failure);
  return false;
}

// "osslsigncode verify" without fetching revocation lists over the network.
// Versions that cannot fetch them do not know the option either.
bool RunVerify(const std::vector<std::string>& arguments, const std::string& path,
               platform::ProcessResult* result, OsError* error) {
  const std::string offline = "-ignore-crl";
  std::vector<std::string> command = {"verify", offline};
  command.insert(command.end(), arguments.begin(), arguments.end());
  command.insert(command.end(), {"-in", path});
  if (!RunTool(command, result, error))
    return false;
  if (result->exitStatus != 0 &&
      result->output.find("Unknown option: " + offline) != std::string::npos) {
    // Position 1 holds the option, right after "verify". The second run is made without it, and
    // its result is returned whatever it is, so there is at most one retry.
    command.erase(command.begin() + 1);
    return RunTool(command, result, error);
  }
  return true;
}

// The hexadecimal value after "<label> :" on a line of its own.
std::string ValueAfter(const std::vector<std::string>& lines, const std::string& label) {
  // The first line that starts with the label and has a colon after it decides. "Current message
  // digest : 9F86D0" gives "9F86D0"; no such line gives an empty string.
  for (const std::string& line : lines) {
    std::string trimmed = Trim(line);
    if (trimmed.compare(0, label.size(), label) != 0)
      continue;
    size_t colon = trimmed.find(':', label.size());
    if (colon == std::string::npos)
      continue;
    std::istringstream rest(trimmed.substr(colon + 1));
    std::string value;
    rest >> value;
    return value;
  }
  return "";
}

}  // namespace

// Works from the printed text alone and knows nothing of the exit status, which CheckSignature
// weighs separately. Fields whose lines are absent keep their defaults.
ToolVerdict ReadToolVerdict(const std::string& output) {
  ToolVerdict verdict;
  std::vector<std::string> lines = Lines(output);
  std::string current = ValueAfter(lines, "Current message digest");
  std::string calculated = ValueAfter(lines, "Calculated message digest");
  verdict.hasDigests = !current.empty() && !calculated.empty();
  // Two absent digests would compare equal, so a match counts only when both were found.
  verdict.digestsMatch = verdict.hasDigests && current == calculated;
  for (const std::string& line : lines) {
    std::string trimmed = Trim(line);
    if (verdict.subject.empty() && trimmed.compare(0, 8, "Subject:") == 0)
      verdict.subject = Trim(trimmed.substr(8));
    // OpenSSL's reason for refusing the signature, as the queue names it.
    const std::string function = ":PKCS7_verify:";
    // Only the first PKCS7_verify entry is kept. From "40E7:error:1080:PKCS7
    // routines:PKCS7_verify:certificate verify error:a.c:9:Verify error: self-signed certificate"
    // the reason is the text up to the next colon, "certificate verify error", which is general.
    // So the failure becomes "self-signed certificate" and chainFailure is set. A reason such as
    // "signature failure" is kept as it is, with chainFailure false.
    size_t at = trimmed.find(function);
    if (!verdict.failure.empty() || !IsErrorQueueLine(trimmed) || at == std::string::npos)
      continue;
    std::string reason = trimmed.substr(at + function.size());
    reason = reason.substr(0, reason.find(':'));
    const std::string chain = "Verify error:";
    // The search is case-sensitive, so the capital V keeps it from stopping at the reason
    // "certificate verify error:" earlier in the line.
    size_t data = trimmed.find(chain);
    if (reason == "certificate verify error" && data != std::string::npos) {
      verdict.failure = Trim(trimmed.substr(data + chain.size()));
      verdict.chainFailure = true;
    } else {
      verdict.failure = reason;
    }
  }
  return verdict;
}

bool CheckSigningOptions(const SigningOptions& options, OsError* error) {
  // Callers come here only when some signing option was given, so an empty certificate means that
  // one of the others was given alone.
  if (options.certificate.empty()) {
    StoreError(error, MakeTextError("sign", "",
                                    "--sign-key, --sign-password-file and --timestamp go with "
                                    "--sign-cert"));
    return false;
  }
  std::string start;
  if (!Readable(options.certificate, "signing certificate", error))
    return false;
  if (!ReadStart(options.certificate, 4096, &start) || start.empty()) {
    StoreError(error,
               MakeTextError("read the signing certificate", options.certificate, "it is empty"));
    return false;
  }
  CertificateFormat format = FormatOf(start);
  if (format == CertificateFormat::kPkcs12 && !options.key.empty()) {
    StoreError(error, MakeTextError("sign with", options.certificate,
                                    "a PKCS#12 file holds the key: leave --sign-key out"));
    return false;
  }
  // Without a separate key the certificate file must hold one. The marker is the common end of
  // "BEGIN PRIVATE KEY-----", "BEGIN RSA PRIVATE KEY-----" and "BEGIN ENCRYPTED PRIVATE KEY-----".
  // For DER `pem` stays empty, so a DER certificate without --sign-key is always refused here.
  if (options.key.empty() && format != CertificateFormat::kPkcs12) {
    std::string pem;
    if (format == CertificateFormat::kPem) {
      std::ifstream in(options.certificate, std::ios::binary);
      pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (pem.find("PRIVATE KEY-----") == std::string::npos) {
      StoreError(error, MakeTextError("sign with", options.certificate,
                                      "it holds no private key: give it with --sign-key"));
      return false;
    }
  }
  if (!options.key.empty() && !Readable(options.key, "signing key", error))
    return false;
  if (!options.passwordFile.empty() && !Readable(options.passwordFile, "password file", error))
    return false;
  // Asking for the version only shows that the tool can be started; its output and exit status are
  // not looked at.
  platform::ProcessResult result;
  return RunTool({"--version"}, &result, error);
}

bool SignUpdater(const std::string& unsignedPath, const std::string& outPath,
                 const SigningOptions& options, OsError* error) {
  std::string start;
  // The result is not tested because CheckSigningOptions has already read this file. The format
  // decides the arguments: PKCS#12 goes in whole, while otherwise an empty key means that the
  // certificate file serves as both.
  ReadStart(options.certificate, 4096, &start);
  std::vector<std::string> arguments = {"sign", "-h", "sha256"};
  if (FormatOf(start) == CertificateFormat::kPkcs12) {
    arguments.insert(arguments.end(), {"-pkcs12", options.certificate});
  } else {
    arguments.insert(arguments.end(), {"-certs", options.certificate, "-key",
                                       options.key.empty() ? options.certificate : options.key});
  }
  // The password reaches the tool through a file, never through its
  // command line, which other users of the machine can read.
  PrivateFolder folder;
  // A password file wins over the environment variable. A variable that is set but empty still
  // counts, and hands the tool an empty password. `folder` is declared at function level so that
  // the file is still there when the tool runs further down.
  const char* password = std::getenv(kSigningPasswordVariable);
  if (!options.passwordFile.empty()) {
    arguments.insert(arguments.end(), {"-readpass", options.passwordFile});
  } else if (password != nullptr) {
    std::string passwordPath;
    if (!folder.Write("password", password, &passwordPath, error))
      return false;
    arguments.insert(arguments.end(), {"-readpass", passwordPath});
  }
  if (!options.timestampUrl.empty())
    arguments.insert(arguments.end(), {"-ts", options.timestampUrl});
  // The tool writes its output by name, following whatever is there; it
  // writes into a folder of our own made new beside the output, where no
  // one else can plant a link, and the result is renamed into place.
  std::string signingFolder;
  if (!platform::CreateFolderBeside(outPath, ".signing", &signingFolder, error))
    return false;
  // Removes the signing folder on every way out. After a successful rename the signed file has
  // already left it.
  struct FolderRemover {
    std::string path;
    ~FolderRemover() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remover{signingFolder};
  const std::string signedPath = platform::Join(signingFolder, "signed.exe");
  std::error_code failure;
  arguments.insert(arguments.end(), {"-in", unsignedPath, "-out", signedPath});

  platform::ProcessResult result;
  if (!RunTool(arguments, &result, error))
    return false;
  // Both are needed: a zero status without an output file is a failure too.
  if (result.exitStatus != 0 || !fs::is_regular_file(signedPath, failure)) {
    std::string complaint = ToolComplaint(result.output);
    StoreError(error,
               MakeTextError("sign", outPath,
                             complaint.empty() ? std::string(kSigningTool) + " ended with status " +
                                                     std::to_string(result.exitStatus)
                                               : complaint));
    return false;
  }
  // The tool creates its output anew, so the unsigned file's mode is carried over. That happens
  // before the rename, so that the file is not seen under its final name with another mode. A
  // failure here does not stop the signing.
  fs::permissions(signedPath, static_cast<fs::perms>(platform::ModeOf(unsignedPath)),
                  fs::perm_options::replace, failure);
  if (!platform::MoveFileOver(signedPath, outPath)) {
    StoreError(error, platform::MakeOsError("rename to '" + outPath + "'", signedPath));
    return false;
  }
  return true;
}

// Settles the cheap cases first, without the tool: a Linux updater, an unreadable certificate
// table, an empty one. Then the digests decide whether the file changed, and only after that does
// the signer matter.
SignatureReport CheckSignature(const std::string& updaterPath) {
  SignatureReport report;
  if (DetectStubKind(updaterPath) == StubKind::kLinux) {
    report.state = SignatureState::kNotWindows;
    return report;
  }
  std::vector<unsigned char> table;
  std::string unreadable;
  if (!ReadPeCertificateTable(updaterPath, &table, &unreadable)) {
    report.state = SignatureState::kBroken;
    report.detail = unreadable;
    return report;
  }
  if (table.empty()) {
    report.state = SignatureState::kAbsent;
    return report;
  }

  // First against this machine's CA certificates: a signer they trust.
  platform::ProcessResult trusted;
  OsError error;
  // False means that the tool could not be run, so nothing is known about the signature, which is
  // neither valid nor broken.
  if (!RunVerify({}, updaterPath, &trusted, &error)) {
    report.state = SignatureState::kNotChecked;
    report.detail = error.Describe();
    return report;
  }
  ToolVerdict verdict = ReadToolVerdict(trusted.output);
  report.signer = verdict.subject;
  // The state for the next two returns. Missing digests are tested first, because digestsMatch is
  // false in that case as well and would wrongly blame a changed file.
  report.state = SignatureState::kBroken;
  if (!verdict.hasDigests) {
    std::string complaint = ToolComplaint(trusted.output);
    report.detail = "the signature cannot be read" + (complaint.empty() ? "" : ": " + complaint);
    return report;
  }
  if (!verdict.digestsMatch) {
    report.detail = "the file changed after it was signed";
    return report;
  }
  // From here on the file is known to be unchanged. kValid stays if either run ends with status 0;
  // the branches below replace it otherwise.
  report.state = SignatureState::kValid;
  if (trusted.exitStatus == 0) {
    report.detail = "its certificate chain is trusted by this machine's CA certificates";
    return report;
  }

  // Then against the certificates the signature carries, so that a signer
  // this machine does not trust (a test certificate, a private CA) is still
  // checked: a failed chain stops OpenSSL before it looks at the signature.
  std::vector<DerBytes> certificates = SignatureCertificates(table);
  PrivateFolder folder;
  std::string anchors;
  platform::ProcessResult own;
  // The order matters: Write fills `anchors` before RunVerify uses it, and `error` is set only if
  // one of these two failed, which is why the detail looks at the empty list first.
  if (certificates.empty() ||
      !folder.Write("certificates.pem", CertificatesAsPem(certificates), &anchors, &error) ||
      !RunVerify({"-CAfile", anchors, "-ignore-timestamp"}, updaterPath, &own, &error)) {
    report.state = SignatureState::kUnchecked;
    report.detail = certificates.empty() ? "the certificates in the signature cannot be read"
                                         : error.Describe();
    return report;
  }
  ToolVerdict ownVerdict = ReadToolVerdict(own.output);
  // The signature's own certificates served as anchors, so success shows that the signature fits
  // its certificate, not that the signer is who it claims to be. A self-signed test certificate
  // fails the first run, passes this one and is reported as kValid, with the first run's reason in
  // the detail. If that run named no reason, the time stamp may be the cause, as this run leaves
  // it out.
  if (own.exitStatus == 0) {
    report.detail =
        verdict.failure.empty()
            ? "its certificate or time stamp is not trusted on this machine"
            : "its certificate is not trusted on this machine (" + verdict.failure + ")";
  } else if (ownVerdict.chainFailure) {
    // Even with its own certificates the chain did not hold, so OpenSSL never reached the
    // signature itself. That is no evidence of a bad one, hence kUnchecked and not kBroken.
    report.state = SignatureState::kUnchecked;
    report.detail =
        "the signer's certificate chain cannot be checked here (" + ownVerdict.failure + ")";
  } else {
    report.state = SignatureState::kBroken;
    std::string complaint = ToolComplaint(own.output);
    report.detail =
        ownVerdict.failure.empty()
            ? std::string(kSigningTool) + " does not accept it" +
                  (complaint.empty() ? "" : ": " + complaint)
            : "the signature does not match its signer's certificate (" + ownVerdict.failure + ")";
  }
  return report;
}

// `detail` is written to fit the end of these sentences, so its wording in CheckSignature and the
// text here have to change together.
std::string SignatureReport::Describe() const {
  std::string by = "signed by " + (signer.empty() ? std::string("an unnamed signer") : signer);
  switch (state) {
    case SignatureState::kNotWindows:
      return "no Authenticode signature: a Linux updater has none";
    case SignatureState::kAbsent:
      return "no Authenticode signature";
    case SignatureState::kValid:
      return "Authenticode signature valid, " + by + "; " + detail;
    // Claiming that the file is unchanged holds because CheckSignature sets kUnchecked only after
    // the digests matched.
    case SignatureState::kUnchecked:
      return "Authenticode signature unchecked, " + by +
             ": the file is unchanged since signing, but " + detail;
    case SignatureState::kBroken:
      return "Authenticode signature broken: " + detail;
    case SignatureState::kNotChecked:
      return "Authenticode signature present but not checked: " + detail;
  }
  // Each listed state returns above; this covers a value outside the enumeration.
  return "";
}

// An absent signature, an unchecked one and a valid one from an untrusted signer all pass.
// kNotChecked fails, so a machine without the tool cannot pass a signed updater unexamined.
bool SignatureReport::Fails() const {
  return state == SignatureState::kBroken || state == SignatureState::kNotChecked;
}

}  // namespace pack
