// quillmar-pack: builds update packages from a folder and a settings file,
// stamps them into updater executables for Windows and Linux, and reads
// them back (inspect, verify).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "package/package_writer.h"
#include "package/removal_items.h"
#include "package/settings_record.h"
#include "platform/ascii_case.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/tool_files.h"
#include "tools/pack/authenticode.h"
#include "tools/pack/package_reader.h"
#include "tools/pack/progress_line.h"
#include "tools/pack/settings_file.h"
#include "tools/pack/stamp.h"
#include "tools/pack/updater_mark.h"

namespace {

namespace fs = std::filesystem;

// Errors come back from the packer's routines with their operation, path and
// reason; they become text here, and only here.
int Fail(const std::string& message) {
  std::fprintf(stderr, "quillmar-pack: %s\n", message.c_str());
  return 1;
}

int Fail(const platform::OsError& error) {
  return Fail(error.Describe());
}

PackageOutputPaths FolderOutputs(const std::string& folder) {
  return PackageOutputPaths{platform::Join(folder, pack::kSettingsFileName),
                            platform::Join(folder, pack::kTableFileName),
                            platform::Join(folder, pack::kPayloadFileName)};
}

// A package goes only into a Quillmar updater: any other program would carry
// it, pass every check and update nothing. The updaters carry a mark that
// tells them apart (package/updater_mark.h).
bool CheckUpdater(const std::string& path, platform::OsError* error) {
  std::error_code failure;
  if (!fs::exists(path, failure)) {
    *error = platform::MakeTextError("stamp into", path, "it does not exist");
    return false;
  }
  std::string reason;
  if (pack::HasUpdaterMark(path, pack::DetectStubKind(path), &reason))
    return true;
  *error = platform::MakeTextError(
      "stamp into", path,
      "it is not a Quillmar updater (" + reason +
          "); give QuillmarUpdater.exe or app/terminal/stub/quillmar-updater of a build");
  return false;
}

// A name that does not fit the updater's system runs nowhere as it stands:
// Windows starts only programs named .exe, and a Linux updater named so
// looks like a Windows program to the people who receive it.
void WarnAboutName(const std::string& stub, const std::string& output) {
  const bool exeName =
      output.size() >= 4 && platform::EqualsIgnoringCase(output.substr(output.size() - 4), ".exe");
  switch (pack::DetectStubKind(stub)) {
    case pack::StubKind::kWindows:
      if (!exeName) {
        std::fprintf(stderr,
                     "quillmar-pack: warning: '%s' is a Windows updater, but its name does not "
                     "end in .exe, without which Windows does not run it\n",
                     output.c_str());
      }
      break;
    case pack::StubKind::kLinux:
      if (exeName) {
        std::fprintf(stderr,
                     "quillmar-pack: warning: '%s' is a Linux updater, but its name ends in .exe "
                     "as a Windows program's does\n",
                     output.c_str());
      }
      break;
    case pack::StubKind::kUnknown:
      break;
  }
}

// The folders above -o, made as a user would with mkdir -p: the user named
// them. What is made in the last of them is made new (platform/tool_files.h).
void MakeParentFolders(const std::string& output) {
  const std::string parent = platform::Parent(output);
  std::error_code ignored;
  if (!parent.empty())
    fs::create_directories(parent, ignored);
}

// The folder -o of a build without a stub: one of the user's own, or one
// made new. A link in its place is refused, not followed, and so is another
// user's folder: in a folder that others share either could send the
// resources into a folder of someone else's.
bool OutputFolder(const std::string& folder, bool* created, platform::OsError* error) {
  *created = false;
  if (platform::GetPathKind(folder) != platform::PathKind::kMissing)
    return platform::CheckOutputFolder(folder, error);
  MakeParentFolders(folder);
  *created = platform::CreateFolder(folder);
  if (*created)
    return true;
  *error = platform::MakeOsError("create folder", folder);
  return false;
}

// Every input named on the command line is looked at before anything else
// is done: a FIFO or a device in its place is refused at once, where reading
// it would wait for ever. One that does not exist is left to the command,
// which says so in its own words.
bool CheckInputs(const std::vector<std::pair<std::string, bool>>& inputs,
                 platform::OsError* error) {
  for (const auto& [path, folderWanted] : inputs) {
    std::error_code failure;
    if (path.empty() || (!fs::exists(path, failure) &&
                         platform::GetPathKind(path) == platform::PathKind::kMissing)) {
      continue;
    }
    if (!folderWanted) {
      platform::FileStream file;
      if (!platform::OpenInputFile(path, &file, error))
        return false;
      continue;
    }
    platform::InputKind kind;
    if (!platform::ProbeInput(path, &kind, error))
      return false;
    if (kind != platform::InputKind::kFolder) {
      *error = platform::MakeTextError("read", path, "it is not a folder");
      return false;
    }
  }
  return true;
}

// The item of a removal list that removes the whole installation, if it has
// one; empty otherwise.
std::string WholeRemovalItem(const std::string& removalList) {
  std::vector<RemovalItem> items;
  platform::OsError ignored;
  ParseRemovalList(removalList, &items, &ignored);
  for (const RemovalItem& item : items) {
    if (item.WholeInstallation())
      return item.text;
  }
  return std::string();
}

struct BuildOptions {
  std::string folder;
  std::string settingsFile;
  std::string stub;
  std::string output;
  std::string settingsBin;
  std::string tableGz;
  std::string payloadGz;
  pack::SigningOptions signing;
};

int Stamp(const std::string& stub, const std::string& output,
          const std::vector<pack::StampResource>& resources) {
  std::string error;
  std::vector<std::string> notes;
  if (!pack::StampUpdater(stub, output, resources, &error, &notes))
    return Fail(error);
  for (const std::string& note : notes)
    std::fprintf(stderr, "quillmar-pack: note: %s\n", note.c_str());
  return 0;
}

// Signing comes last, after everything that changes the file: it is
// checked first, so that a missing key or tool stops the build before
// anything is written.
bool CheckSigning(const BuildOptions& options, platform::OsError* error) {
  if (!options.signing.requested())
    return true;
  if (options.stub.empty()) {
    *error = platform::MakeTextError("sign", "", "signing needs an updater: give --stub");
    return false;
  }
  if (pack::DetectStubKind(options.stub) == pack::StubKind::kLinux) {
    *error = platform::MakeTextError("sign", options.stub,
                                     "a Linux updater; Authenticode signs Windows updaters only");
    return false;
  }
  return pack::CheckSigningOptions(options.signing, error);
}

// Stamps the package into the stub and, if asked, signs the result. A
// signed updater appears only once signed: it is stamped beside the output
// first.
int StampAndSign(const BuildOptions& options, const std::vector<pack::StampResource>& resources) {
  MakeParentFolders(options.output);
  if (!options.signing.requested())
    return Stamp(options.stub, options.output, resources);
  platform::OsError error;
  std::string folder;
  if (!platform::CreateFolderBeside(options.output, ".unsigned", &folder, &error))
    return Fail(error);
  const std::string stamped = platform::Join(folder, "unsigned.exe");
  int status = Stamp(options.stub, stamped, resources);
  if (status == 0 && !pack::SignUpdater(stamped, options.output, options.signing, &error))
    status = Fail(error);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}

// The signature line of verify and inspect, for a Windows updater; verify
// also says that a Linux updater has none. A folder of resources has no
// line. Verify fails on a broken signature.
int ReportSignature(const std::string& path, bool verifying) {
  pack::StubKind kind = pack::DetectStubKind(path);
  if (kind == pack::StubKind::kUnknown || (kind == pack::StubKind::kLinux && !verifying))
    return 0;
  pack::SignatureReport report = pack::CheckSignature(path);
  if (verifying && report.Fails()) {
    // After the package's line, also where standard output is a pipe.
    std::fflush(stdout);
    return Fail(path + ": " + report.Describe());
  }
  std::printf("%s: %s\n", path.c_str(), report.Describe().c_str());
  return 0;
}

// Light checks of prebuilt resources, so that a swapped argument is caught
// before it ends up in an updater.
bool CheckPrebuilt(const BuildOptions& options, std::string* error) {
  std::error_code failure;
  uint64_t size = fs::file_size(options.settingsBin, failure);
  if (failure) {
    *error = "cannot read '" + options.settingsBin + "'";
    return false;
  }
  if (size != kSettingsRecordSize) {
    *error = "'" + options.settingsBin + "' is " + std::to_string(size) +
             " bytes long; a settings record has " + std::to_string(kSettingsRecordSize);
    return false;
  }
  for (const std::string* path : {&options.tableGz, &options.payloadGz}) {
    platform::FileStream in;
    unsigned char magic[2] = {};
    if (!platform::OpenInputFile(*path, &in, nullptr) || in.Read(magic, 2) != 2 ||
        magic[0] != 0x1f || magic[1] != 0x8b) {
      *error = "'" + *path + "' is not a gzip file";
      return false;
    }
  }
  return true;
}

int RunBuild(const BuildOptions& options) {
  platform::OsError refused;
  if (!CheckInputs({{options.folder, true},
                    {options.settingsFile, false},
                    {options.stub, false},
                    {options.settingsBin, false},
                    {options.tableGz, false},
                    {options.payloadGz, false},
                    {options.signing.certificate, false},
                    {options.signing.key, false},
                    {options.signing.passwordFile, false}},
                   &refused)) {
    return Fail(refused);
  }
  bool prebuilt =
      !options.settingsBin.empty() || !options.tableGz.empty() || !options.payloadGz.empty();
  if (prebuilt) {
    if (options.settingsBin.empty() || options.tableGz.empty() || options.payloadGz.empty()) {
      return Fail("--settings-bin, --table-gz and --payload-gz go together");
    }
    if (!options.folder.empty() || !options.settingsFile.empty()) {
      return Fail("give either a FOLDER with --settings, or the three prebuilt resources");
    }
    if (options.stub.empty())
      return Fail("prebuilt resources are stamped: --stub is needed");
    platform::OsError notUpdater;
    if (!CheckUpdater(options.stub, &notUpdater))
      return Fail(notUpdater);
    std::string error;
    if (!CheckPrebuilt(options, &error))
      return Fail(error);
    // What an updater would refuse is not stamped into one.
    pack::PackageContents contents;
    platform::OsError fault;
    if (!pack::VerifyPackage(
            pack::LocatePrebuilt(options.settingsBin, options.tableGz, options.payloadGz),
            &contents, &fault)) {
      return Fail("the prebuilt resources do not make a package the updater accepts: " +
                  fault.Describe());
    }
    platform::OsError signingError;
    if (!CheckSigning(options, &signingError))
      return Fail(signingError);
    // The settings file that allowed it is not at hand; the build that made
    // these resources checked it.
    const std::string whole = WholeRemovalItem(contents.settings.removalList);
    if (!whole.empty()) {
      std::fprintf(stderr,
                   "quillmar-pack: warning: the removal item '%s' of '%s' removes the whole "
                   "installation, everything in it\n",
                   whole.c_str(), options.settingsBin.c_str());
    }
    int status =
        StampAndSign(options, pack::PackageStampResources(PackageOutputPaths{
                                  options.settingsBin, options.tableGz, options.payloadGz}));
    if (status == 0) {
      WarnAboutName(options.stub, options.output);
      std::printf("wrote %s\n", options.output.c_str());
    }
    return status;
  }
  if (options.folder.empty() || options.settingsFile.empty()) {
    return Fail("build needs a FOLDER and --settings FILE (see --help)");
  }
  UpdateSettings settings;
  platform::OsError error;
  if ((!options.stub.empty() && !CheckUpdater(options.stub, &error)) ||
      !pack::LoadSettingsFile(options.settingsFile, &settings, &error) ||
      !CheckSigning(options, &error)) {
    return Fail(error);
  }

  // With a stub, the resources are made in a folder of their own made new
  // beside the output, which only we may enter, and removed once stamped.
  // Without one, they go into the folder -o, which is made unless it is
  // there; a link in its place is not followed.
  std::error_code failure;
  std::string resourceFolder = options.output;
  bool createdOutput = false;
  if (!options.stub.empty()) {
    MakeParentFolders(options.output);
    if (!platform::CreateFolderBeside(options.output, ".resources", &resourceFolder, &error))
      return Fail(error);
  } else if (!OutputFolder(options.output, &createdOutput, &error)) {
    return Fail(error);
  }
  PackageOutputPaths outputs = FolderOutputs(resourceFolder);
  PackageTotals totals;
  bool written = false;
  {
    pack::ProgressLine progress("packing");
    written = WritePackage(options.folder, settings, outputs, &totals, &error,
                           [&](uint64_t done, uint64_t total) { progress.Update(done, total); });
  }
  int status = written ? 0 : Fail(error);
  if (status == 0 && !options.stub.empty()) {
    status = StampAndSign(options, pack::PackageStampResources(outputs));
  }
  if (!options.stub.empty())
    fs::remove_all(resourceFolder, failure);
  // A folder made for resources that were refused goes again.
  if (status != 0 && createdOutput)
    platform::RemoveFolder(options.output);
  if (status != 0)
    return status;
  if (!options.stub.empty())
    WarnAboutName(options.stub, options.output);
  std::printf(
      "wrote %s: %llu files in %llu folders, %llu bytes; table %llu and payload %llu "
      "bytes compressed\n",
      options.output.c_str(), static_cast<unsigned long long>(totals.files),
      static_cast<unsigned long long>(totals.folders),
      static_cast<unsigned long long>(totals.contentBytes),
      static_cast<unsigned long long>(totals.tableGzipBytes),
      static_cast<unsigned long long>(totals.payloadGzipBytes));
  return 0;
}

void PrintTree(const std::vector<FileRecord>& records) {
  // Depth of each record from its parent's depth; parents come first.
  std::vector<int> depth(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    const FileRecord& record = records[i];
    if (record.parentId >= 0 && static_cast<size_t>(record.parentId) < i) {
      depth[i] = depth[static_cast<size_t>(record.parentId)] + 1;
    }
    if (record.name == "." || record.name == "..")
      continue;
    std::string line(2 + 2 * static_cast<size_t>(depth[i]), ' ');
    line += record.name;
    if (record.isDirectory != 0) {
      std::printf("%s/\n", line.c_str());
    } else {
      std::printf("%-60s %12u\n", line.c_str(), record.size);
    }
  }
}

// FILE of inspect and verify: an updater or a folder of resources, nothing
// that reading would wait on.
bool CheckPackagePath(const std::string& path, platform::OsError* error) {
  std::error_code failure;
  if (!fs::exists(path, failure))
    return true;
  platform::InputKind kind;
  return platform::ProbeInput(path, &kind, error);
}

int RunInspect(const std::string& path, bool summary) {
  pack::PackageLocation location;
  pack::PackageContents contents;
  platform::OsError error;
  if (!CheckPackagePath(path, &error))
    return Fail(error);
  if (!pack::LocatePackage(path, &location, &error))
    return Fail(error);
  if (!pack::ReadPackageContents(location, &contents, &error))
    return Fail(error);
  const UpdateSettings& s = contents.settings;
  std::printf("%s: %s\n", path.c_str(), location.description.c_str());
  ReportSignature(path, false);
  std::printf("Settings (%llu bytes)\n", static_cast<unsigned long long>(contents.settingsSize));
  std::printf("  identifier        %d\n", s.identifier);
  std::printf("  required version  %u\n", static_cast<unsigned>(s.requiredVersion));
  std::printf("  scan drives       %d\n", s.scanDrives);
  std::printf("  validate path     %d\n", s.validatePath);
  std::printf("  title             \"%s\"\n", s.title.c_str());
  std::printf("  author            \"%s\"\n", s.author.c_str());
  std::printf("  run installer     %d\n", s.runInstaller);
  std::printf("  screen path mode  %d\n", s.screenPathMode);
  std::printf("  removal list      \"%s\"\n", s.removalList.c_str());
  if (!WholeRemovalItem(s.removalList).empty())
    std::printf("                    (removes the whole installation, everything in it)\n");
  uint64_t files = 0, folders = 0, bytes = 0;
  for (const FileRecord& record : contents.records) {
    if (record.name == "." || record.name == "..")
      continue;
    if (record.isDirectory != 0) {
      ++folders;
    } else {
      ++files;
      bytes += record.size;
    }
  }
  if (!summary) {
    std::printf("Tree\n");
    PrintTree(contents.records);
  }
  std::printf("Totals\n");
  std::printf("  records           %zu (header says %u)\n", contents.records.size(),
              contents.recordCount);
  std::printf("  files             %llu\n", static_cast<unsigned long long>(files));
  std::printf("  folders           %llu\n", static_cast<unsigned long long>(folders));
  std::printf("  content bytes     %llu\n", static_cast<unsigned long long>(bytes));
  std::printf("  table, gzip       %llu bytes\n",
              static_cast<unsigned long long>(contents.tableGzipBytes));
  std::printf("  payload, gzip     %llu bytes%s\n",
              static_cast<unsigned long long>(contents.payloadGzipBytes),
              location.payload.present ? "" : " (missing)");
  return 0;
}

int RunVerify(const std::string& path) {
  pack::PackageLocation location;
  pack::PackageContents contents;
  platform::OsError error;
  if (!CheckPackagePath(path, &error))
    return Fail(error);
  if (!pack::LocatePackage(path, &location, &error))
    return Fail(error);
  bool ok = false;
  {
    pack::ProgressLine progress("verifying");
    ok = pack::VerifyPackage(location, &contents, &error,
                             [&](uint64_t done, uint64_t total) { progress.Update(done, total); });
  }
  int status = 0;
  if (!ok) {
    status = Fail(path + ": " + error.Describe());
  } else {
    std::printf("%s: package intact: %zu records, %llu payload bytes\n", path.c_str(),
                contents.records.size(), static_cast<unsigned long long>(contents.payloadBytes));
    const std::string whole = WholeRemovalItem(contents.settings.removalList);
    if (!whole.empty()) {
      std::printf("%s: the removal item '%s' removes the whole installation, everything in it\n",
                  path.c_str(), whole.c_str());
    }
  }
  // The signature is reported whatever the package holds: a changed byte
  // may break both.
  if (ReportSignature(path, true) != 0)
    status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"quillmar-pack: builds update packages and stamps them into Quillmar updaters."};
  app.require_subcommand(1);

  BuildOptions build;
  CLI::App* buildCommand = app.add_subcommand(
      "build",
      "Make a package from FOLDER and --settings, then stamp it into --stub (writing -o as "
      "the updater) or write its three resource files into the folder -o. With --settings-bin, "
      "--table-gz and --payload-gz, stamp prebuilt resources instead.");
  buildCommand->add_option("FOLDER", build.folder, "Folder whose contents the update brings");
  buildCommand->add_option("-s,--settings", build.settingsFile,
                           "Package settings (TOML; keys in tools/pack/README.md)");
  buildCommand->add_option("--stub", build.stub,
                           "Updater executable (Windows or Linux) to stamp the package into");
  buildCommand
      ->add_option("-o,--output", build.output,
                   "The stamped updater, or without --stub the folder for the resources")
      ->required();
  buildCommand->add_option("--settings-bin", build.settingsBin, "Prebuilt settings record");
  buildCommand->add_option("--table-gz", build.tableGz, "Prebuilt compressed table");
  buildCommand->add_option("--payload-gz", build.payloadGz, "Prebuilt compressed payload");
  buildCommand->add_option(
      "--sign-cert", build.signing.certificate,
      "Sign the Windows updater with Authenticode, as the last step: the certificate (PEM), or "
      "a PKCS#12 file that also holds the key");
  buildCommand->add_option("--sign-key", build.signing.key,
                           "The signing key (PEM), unless --sign-cert holds it");
  buildCommand->add_option("--sign-password-file", build.signing.passwordFile,
                           std::string("File holding the key's password; without it the "
                                       "password comes from the environment variable ") +
                               pack::kSigningPasswordVariable + ", if set");
  buildCommand->add_option("--timestamp", build.signing.timestampUrl,
                           "RFC 3161 time-stamping server to countersign the signature");

  std::string inspectPath;
  bool summary = false;
  CLI::App* inspectCommand = app.add_subcommand(
      "inspect", "Show the settings, the tree with sizes and the totals of a package");
  inspectCommand->add_option("FILE", inspectPath, "An updater, or a folder of resource files")
      ->required();
  inspectCommand->add_flag("--summary", summary, "Leave the tree out");

  std::string verifyPath;
  CLI::App* verifyCommand = app.add_subcommand(
      "verify",
      "Check everything the updater relies on and its Authenticode signature; exit 1 naming "
      "the first fault or a broken signature");
  verifyCommand->add_option("FILE", verifyPath, "An updater, or a folder of resource files")
      ->required();

  CLI11_PARSE(app, argc, argv);
  if (*buildCommand)
    return RunBuild(build);
  if (*inspectCommand)
    return RunInspect(inspectPath, summary);
  if (*verifyCommand)
    return RunVerify(verifyPath);
  return 1;
}
