/*
 * Runs the packer as a command to build signed Windows updaters, then reads back what verify and
 * inspect say about them. The suite makes its keys and certificates once with openssl and shares
 * them, while each test gets a folder of its own holding a small package and a settings file. A
 * test builds into that folder, checks the exit code and the wording of the output, and often
 * compares the folder's contents to catch leftovers. Two tests also call the library directly, one
 * for the certificates inside a signature and one for the parsing of the signing tool's output.
 * Without the tools or the built binaries the fixture's tests are skipped, not failed.
 */
#include "tools/pack/authenticode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "platform/byte_order.h"
#include "platform/resources.h"
#include "tests/pack/packer_command.h"
#include "tests/support/test_files.h"
#include "tools/pack/pe_resources.h"
#include "tools/pack/signature_certificates.h"

namespace {

namespace fs = std::filesystem;
using packer_command::kSettings;
using packer_command::Pack;
using packer_command::PackerPath;
using packer_command::Quote;
using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU32;
using testing_support::CommandResult;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;

// In the form openssl takes after -subj. ValidLine() pastes the same text into the expected
// report, so the two stay in step.
const char kSubject[] = "/CN=Quillmar Test Signer/O=Example Software";
// Both passwords contain a space, so they must stay quoted wherever a shell sees them. The
// bundle's password goes between single quotes in two commands and so may not contain one itself.
const char kPassword[] = "correct horse";
const char kBundlePassword[] = "bundle secret";

// The stub is looked for beside the test program: everything up to and including the last
// separator is kept, so /b/tests gives /b/pack_test_stub.exe. A path without a separator gives the
// bare name, because npos + 1 wraps to 0.
[[maybe_unused]] std::string StubPath() {
  std::string self = platform::ExecutablePath();
  return self.substr(0, self.find_last_of(platform::kPathSeparator) + 1) + "pack_test_stub.exe";
}

// Throwaway keys, made once for the whole suite: a self-signed certificate
// with its key under a password, the same pair as a PKCS#12 bundle, and a
// certificate issued by a small CA of its own whose root the signature does
// not carry.
class Signing : public testing::Test {
 protected:
  // Failure here is not reported at once: keys_ is left null, and SetUp() turns that into a skip
  // for each test.
  static void SetUpTestSuite() {
#ifndef _WIN32
    // Both tools must be on the PATH; the && makes the status nonzero as soon as one is missing.
    if (RunCommand("command -v openssl >/dev/null && command -v osslsigncode >/dev/null").status !=
        0) {
      return;
    }
    keys_ = std::make_unique<TempDir>();
    const TempDir& k = *keys_;
    WriteFile(k / "password", std::string(kPassword) + "\n");
    WriteFile(k / "wrong-password", "incorrect\n");
    // Appended to each openssl command separately, since a redirection covers one command of a &&
    // chain and not the whole chain.
    std::string quiet = " >/dev/null 2>&1";
    // The order matters: the bundle is made from the key and certificate of the first command, and
    // the issued certificate needs the CA made just before it. The first failure stops the rest.
    // ca.key and issued.key are written with -nodes, that is without a password, so signing with
    // issued.key needs no password option.
    bool made =
        RunCommand("openssl req -x509 -newkey rsa:2048 -days 2 -subj '" + std::string(kSubject) +
                   "' -keyout " + Quote(k / "key.pem") + " -out " + Quote(k / "cert.pem") +
                   " -passout file:" + Quote(k / "password") + quiet)
                .status == 0 &&
        RunCommand("openssl pkcs12 -export -in " + Quote(k / "cert.pem") + " -inkey " +
                   Quote(k / "key.pem") + " -passin file:" + Quote(k / "password") + " -out " +
                   Quote(k / "bundle.p12") + " -passout pass:'" + kBundlePassword + "'" + quiet)
                .status == 0 &&
        RunCommand(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test Root' "
            "-keyout " +
            Quote(k / "ca.key") + " -out " + Quote(k / "ca.pem") + quiet +
            " && openssl req -newkey rsa:2048 -nodes -subj '/CN=Issued Signer' -keyout " +
            Quote(k / "issued.key") + " -out " + Quote(k / "issued.csr") + quiet +
            " && openssl x509 -req -days 2 -in " + Quote(k / "issued.csr") + " -CA " +
            Quote(k / "ca.pem") + " -CAkey " + Quote(k / "ca.key") + " -CAcreateserial -out " +
            Quote(k / "issued.pem") + quiet)
                .status == 0;
    // A half-made set of keys is dropped whole, so that a non-null keys_ means every file in it
    // was written.
    if (!made)
      keys_.reset();
#endif
  }
  // keys_ is static and would otherwise live until the program exits.
  static void TearDownTestSuite() {
    keys_.reset();
  }

  // A skip here keeps the test body from running, and that is what allows the tests to dereference
  // keys_ without checking it.
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "signing runs osslsigncode, a tool of the Linux build machine; the Windows "
                    "build runs a signed updater in gui.signed_update";
#else
    if (!fs::exists(PackerPath()) || !fs::exists(StubPath()))
      GTEST_SKIP() << "the packer or the Windows test stub is not built here";
    if (!keys_) {
      GTEST_SKIP() << "openssl or osslsigncode is missing or failed (scripts/install-deps.sh "
                      "installs both)";
    }
    // These two entries, "in" and "s.toml", are the baseline that the comparisons with Entries()
    // start from.
    WriteFile(dir_ / "in/a.txt", "hello");
    WriteFile(dir_ / "s.toml", kSettings);
#endif
  }

  // Already quoted for the shell, so callers join it into a command as it is. Valid only once
  // SetUp() has passed, as keys_ may be null before.
  std::string Key(const std::string& name) const {
    return Quote(*keys_ / name);
  }

  // build with the test package and stub, writing `output` in the test's
  // folder; `signing` holds the signing options.
  CommandResult Build(const std::string& output, const std::string& signing,
                      const std::string& environment = "",
                      const std::string& stub = StubPath()) const {
    // `signing` is added to the command line unquoted; the caller quotes the paths in it.
    return Pack("build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "s.toml") + " --stub " +
                    Quote(stub) + " -o " + Quote(dir_ / output) + " " + signing,
                environment);
  }
  std::string WithPasswordFile() const {
    return "--sign-cert " + Key("cert.pem") + " --sign-key " + Key("key.pem") +
           " --sign-password-file " + Key("password");
  }

  // The files in the test's folder, so that leftovers show.
  std::set<std::string> Entries() const {
    // Top level only: a file added under "in" does not show, a temporary file beside the output
    // does.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Shared by the suite, whereas dir_ is new for each test because GoogleTest builds a fresh
  // fixture object every time.
  static std::unique_ptr<TempDir> keys_;
  TempDir dir_;
};

std::unique_ptr<TempDir> Signing::keys_;

std::string ValidLine() {
  return std::string("Authenticode signature valid, signed by ") + kSubject +
         "; its certificate is not trusted on this machine (self-signed certificate)";
}

// Where a PE file's headers give the place and size of its certificate
// table.
uint32_t CertificateEntryOffset(const std::string& file) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(file.data());
  uint32_t pe = LoadU32(bytes + 0x3C);
  // The optional header starts 24 bytes after the PE signature begins: 4 for the signature, 20 for
  // the file header. Its data directories start at 112 in a PE32+ image (magic 0x20B) and at 96 in
  // a PE32 one. The certificate table is entry 4, at 8 bytes an entry. With the PE header at 0x80
  // in a PE32+ file this gives 128 + 24 + 112 + 32 = 296.
  return pe + 24 + (LoadU16(bytes + pe + 24) == 0x20B ? 112 : 96) + 4 * 8;
}

TEST_F(Signing, SignedUpdaterVerifiesAndAChangeBreaksIt) {
  CommandResult unsignedBuild = Build("unsigned.exe", "");
  ASSERT_EQ(unsignedBuild.status, 0) << unsignedBuild.output;
  // A missing signature is reported but is no failure: the exit code stays 0.
  CommandResult plain = Pack("verify " + Quote(dir_ / "unsigned.exe"));
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_NE(plain.output.find("unsigned.exe: no Authenticode signature\n"), std::string::npos)
      << plain.output;

  CommandResult build = Build("signed.exe", WithPasswordFile());
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(Entries(), (std::set<std::string>{"in", "s.toml", "signed.exe", "unsigned.exe"}));
  for (const char* command : {"verify", "inspect"}) {
    CommandResult report = Pack(std::string(command) + " " + Quote(dir_ / "signed.exe"));
    EXPECT_EQ(report.status, 0) << report.output;
    EXPECT_NE(report.output.find("signed.exe: " + ValidLine() + "\n"), std::string::npos)
        << command << "\n"
        << report.output;
  }

  // A byte of the program changed after signing (the DOS stub's text, so
  // that the package itself stays intact), a byte of the signature (which
  // ends the file), and the table's size in the headers.
  const std::string signedFile = ReadFile(dir_ / "signed.exe");
  // The entry is a 4-byte offset followed by a 4-byte size, so entry + 4 + 3 is the size's highest
  // byte in little-endian order. Flipping 0x20 there changes the size by 0x20000000, or 512 MiB,
  // far past the end of the file.
  const uint32_t entry = CertificateEntryOffset(signedFile);
  const struct {
    const char* label;
    size_t offset;
    std::string wording;
  } changes[] = {
      {"program", signedFile.find("This program cannot be run"),
       "Authenticode signature broken: the file changed after it was signed"},
      {"signature", signedFile.size() - 40,
       "Authenticode signature broken: the signature does not match its signer's certificate"},
      {"certificate table size", entry + 4 + 3,
       "Authenticode signature broken: '" + dir_ / "changed.exe" +
           "': the certificate table lies outside the file"},
  };
  for (const auto& [label, offset, wording] : changes) {
    SCOPED_TRACE(label);
    // Also catches a stub without the DOS text, for which find() gives npos.
    ASSERT_LT(offset, signedFile.size());
    // Each round starts from the intact file, so exactly one bit differs: 'T' (0x54) becomes 't'
    // (0x74), for instance.
    std::string changed = signedFile;
    changed[offset] ^= 0x20;
    WriteFile(dir_ / "changed.exe", changed);
    CommandResult verify = Pack("verify " + Quote(dir_ / "changed.exe"));
    // A broken signature makes verify fail even though the package itself checks out; inspect
    // below gives the same wording but still exits with 0.
    EXPECT_EQ(verify.status, 1) << verify.output;
    EXPECT_NE(verify.output.find("package intact"), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find(wording), std::string::npos) << verify.output;
    CommandResult inspect = Pack("inspect --summary " + Quote(dir_ / "changed.exe"));
    EXPECT_EQ(inspect.status, 0) << inspect.output;
    EXPECT_NE(inspect.output.find(wording), std::string::npos) << inspect.output;
  }
}

TEST_F(Signing, RestampingASignedUpdaterAndSigningAgainGivesAValidSignature) {
  ASSERT_EQ(Build("first.exe", WithPasswordFile()).status, 0);
  WriteFile(dir_ / "in/b.txt", "a second package");
  // The first updater serves as the stub of the second, so the packer starts from a file that
  // already holds a package and a signature.
  CommandResult again = Build("second.exe", WithPasswordFile(), "", dir_ / "first.exe");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("carried an Authenticode signature"), std::string::npos)
      << again.output;
  CommandResult verify = Pack("verify " + Quote(dir_ / "second.exe"));
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find(ValidLine()), std::string::npos) << verify.output;
  CommandResult inspect = Pack("inspect " + Quote(dir_ / "second.exe"));
  // The new file's name shows that the second package is the one read back, not the one the stub
  // brought along.
  EXPECT_NE(inspect.output.find("b.txt"), std::string::npos) << inspect.output;
}

// The password from the environment reaches the tool through a private
// file that is gone afterwards, never through its command line; a wrapper
// on the PATH records what the tool was given.
TEST_F(Signing, PasswordFromTheEnvironmentStaysOffTheCommandLine) {
  // Looked up before the wrapper goes on the PATH. The wrapper must call the real tool by its full
  // path, or it would find itself again.
  std::string real = RunCommand("command -v osslsigncode").output;
  real.erase(real.find_last_not_of("\n") + 1);
  // Logs one argument per line, so an option and its value appear as two neighbouring lines. It
  // then records the mode of the file named after -readpass, which has to happen before the exec,
  // while that file still exists. The log is appended to, so it covers both builds of this test.
  WriteFile(dir_ / "wrapper/osslsigncode",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"$SIGN_LOG\"\nprevious=\nfor a in \"$@\"; do\n"
            "  [ \"$previous\" = -readpass ] && stat -c 'mode %a' \"$a\" >>\"$SIGN_LOG\"\n"
            "  previous=$a\ndone\nexec '" +
                real + "' \"$@\"\n");
  fs::permissions(dir_ / "wrapper/osslsigncode", fs::perms::owner_all);
  // A temporary folder for this test alone, so that anything left in it must come from the build.
  fs::create_directories(dir_ / "tmp");
  std::string environment =
      "PATH=" + Quote(dir_ / "wrapper") + ":\"$PATH\" SIGN_LOG=" + Quote(dir_ / "log") +
      " TMPDIR=" + Quote(dir_ / "tmp") + " QUILLMAR_SIGN_PASSWORD='" + kBundlePassword + "'";

  // No password option is given, so the bundle can be opened only with the password from the
  // environment.
  CommandResult build = Build("bundle.exe", "--sign-cert " + Key("bundle.p12"), environment);
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_NE(Pack("verify " + Quote(dir_ / "bundle.exe")).output.find(ValidLine()),
            std::string::npos);
  std::string log = ReadFile(dir_ / "log");
  EXPECT_NE(log.find("-pkcs12\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-readpass\n"), std::string::npos) << log;
  // Mode 600 lets the owner alone read and write the password file.
  EXPECT_NE(log.find("mode 600\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-h\nsha256\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(kBundlePassword), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the password file was left behind";

  // A time-stamping server is passed through; one that cannot be reached
  // fails the signing, and nothing is written.
  CommandResult stamped = Build(
      "stamped.exe", "--sign-cert " + Key("bundle.p12") + " --timestamp http://127.0.0.1:9/tsa",
      environment);
  EXPECT_EQ(stamped.status, 1) << stamped.output;
  // The logged option shows that the tool was really started with the server, so the failure comes
  // from the signing and not from an earlier check of the options.
  EXPECT_NE(ReadFile(dir_ / "log").find("-ts\nhttp://127.0.0.1:9/tsa\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "stamped.exe"));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(Signing, FailuresWriteNothing) {
  const std::string cert = Key("cert.pem");
  // Each row pairs signing options and an environment with a piece of the message expected. The
  // wrong password is tried by both routes, from a file and from the environment.
  const struct {
    const char* label;
    std::string signing;
    std::string environment;
    const char* wording;
  } cases[] = {
      {"wrong password",
       "--sign-cert " + cert + " --sign-key " + Key("key.pem") + " --sign-password-file " +
           Key("wrong-password"),
       "", "sign '"},
      {"wrong password in the environment", "--sign-cert " + Key("bundle.p12"),
       "QUILLMAR_SIGN_PASSWORD=incorrect", "sign '"},
      {"missing key", "--sign-cert " + cert + " --sign-key " + Quote(dir_ / "no-key.pem"), "",
       "read the signing key"},
      {"missing password file",
       "--sign-cert " + cert + " --sign-key " + Key("key.pem") + " --sign-password-file " +
           Quote(dir_ / "none"),
       "", "read the password file"},
      {"certificate without its key", "--sign-cert " + cert, "", "holds no private key"},
      {"bundle with a key", "--sign-cert " + Key("bundle.p12") + " --sign-key " + Key("key.pem"),
       "", "a PKCS#12 file holds the key"},
      {"key without certificate", "--sign-key " + Key("key.pem"), "", "go with --sign-cert"},
      {"no signing tool", WithPasswordFile(), "PATH=/nonexistent",
       "start 'osslsigncode': not installed here"},
  };
  for (const auto& [label, signing, environment, wording] : cases) {
    SCOPED_TRACE(label);
    CommandResult build = Build("out.exe", signing, environment);
    EXPECT_EQ(build.status, 1) << build.output;
    EXPECT_NE(build.output.find(wording), std::string::npos) << build.output;
    // The folder is shared by all the rows, so even a partly written out.exe would show here.
    EXPECT_EQ(Entries(), (std::set<std::string>{"in", "s.toml"}));
  }

  // A Linux updater has no Authenticode to sign.
  CommandResult linuxStub = Build("out", WithPasswordFile(), "", packer_command::UpdaterStub());
  EXPECT_EQ(linuxStub.status, 1);
  EXPECT_NE(linuxStub.output.find("Authenticode signs Windows updaters only"), std::string::npos)
      << linuxStub.output;
  EXPECT_EQ(Entries(), (std::set<std::string>{"in", "s.toml"}));
}

// A signer whose issuer is neither trusted here nor in the signature: the
// file is checked against its digest, the signer cannot be.
TEST_F(Signing, ASignerOfAnUnknownAuthorityIsUnchecked) {
  CommandResult build =
      Build("issued.exe", "--sign-cert " + Key("issued.pem") + " --sign-key " + Key("issued.key"));
  ASSERT_EQ(build.status, 0) << build.output;
  CommandResult verify = Pack("verify " + Quote(dir_ / "issued.exe"));
  // Like a self-signed signer, an unknown issuer leaves the exit code at 0; only the wording tells
  // the cases apart.
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find("Authenticode signature unchecked, signed by /CN=Issued Signer: "
                               "the file is unchanged since signing, but the signer's "
                               "certificate chain cannot be checked here (unable to get local "
                               "issuer certificate)"),
            std::string::npos)
      << verify.output;
}

// The certificates are read from signatures in files that may be hostile:
// a signature cut anywhere, its length mended to match, gives whole
// certificates or none, and is never read past its end.
TEST_F(Signing, CertificatesOfACutSignature) {
  ASSERT_EQ(Build("signed.exe", WithPasswordFile()).status, 0);
  std::vector<unsigned char> table;
  std::string error;
  ASSERT_TRUE(pack::ReadPeCertificateTable(dir_ / "signed.exe", &table, &error)) << error;
  std::vector<pack::DerBytes> whole = pack::SignatureCertificates(table);
  // The signer is self-signed, so there is no issuer's certificate to go with it.
  ASSERT_EQ(whole.size(), 1u);
  std::string pem = pack::CertificatesAsPem(whole);
  std::string expected = ReadFile(*keys_ / "cert.pem");
  // Compared byte for byte with openssl's own file, so line lengths and the final newline count
  // too.
  EXPECT_EQ(pem, expected);
  // Starts at 8, the size of the header before the signature's DER bytes.
  for (size_t length = 8; length < table.size(); ++length) {
    std::vector<unsigned char> cut(table.begin(), table.begin() + static_cast<long>(length));
    // The first four bytes give the entry's length, header included. A table cut to 100 bytes must
    // say 100, or the reader could turn it down for its length and never come to the cut DER data.
    StoreU32(cut.data(), static_cast<uint32_t>(length));
    std::vector<pack::DerBytes> found = pack::SignatureCertificates(cut);
    // Some cuts still give the certificate: the signer's data comes after it in the signature, and
    // losing part of that leaves the certificate complete.
    EXPECT_TRUE(found.empty() || found == whole) << length;
  }
}

// The tool's wording differs between versions (Debian 12 ships 2.5, its
// backports 2.9); what verify relies on is in both.
TEST(ToolVerdict, ReadsTheOutputOfEitherVersion) {
  // Matching digests and the signer's details, shared by the rows in which the file itself is
  // unchanged.
  const std::string digests =
      "Current message digest    : 366DBC8BF42A58 \n"
      "Calculated message digest : 366DBC8BF42A58 \n"
      "Signer's certificate:\n\tSigner #0:\n\t\tSubject: /CN=Signer/O=Example\n"
      "\t\tIssuer : /CN=Signer/O=Example\n";
  const std::string chainError =
      "40D9:error:10800075:PKCS7 routines:PKCS7_verify:certificate verify "
      "error:../crypto/pkcs7/pk7_smime.c:291:Verify error: self-signed certificate\n";
  // Matching digests alone do not mean a good signature: the row "bad signature" has them and
  // still fails. chainFailure separates a certificate that could not be trusted from a signature
  // that is wrong, and `failure` is the bare reason cut out of the tool's error line.
  const struct {
    const char* label;
    std::string output;
    bool hasDigests, digestsMatch, chainFailure;
    const char* failure;
  } cases[] = {
      {"2.5, self-signed", digests + "PKCS7_verify error\n" + chainError + "Failed\n", true, true,
       true, "self-signed certificate"},
      {"2.9, self-signed",
       digests + chainError + "\tError: self-signed certificate\nSignature verification: failed\n",
       true, true, true, "self-signed certificate"},
      {"changed file",
       "Current message digest    : 366DBC8BF42A58 \n"
       "Calculated message digest : 843D512171C520     MISMATCH!!!\n",
       true, false, false, ""},
      {"bad signature",
       digests + "4039:error:10800069:PKCS7 routines:PKCS7_verify:signature "
                 "failure:../crypto/pkcs7/pk7_smime.c:357:\n",
       true, true, false, "signature failure"},
      {"no signature", "No signature found\nFailed\n", false, false, false, ""},
  };
  for (const auto& [label, output, hasDigests, digestsMatch, chainFailure, failure] : cases) {
    SCOPED_TRACE(label);
    pack::ToolVerdict verdict = pack::ReadToolVerdict(output);
    EXPECT_EQ(verdict.hasDigests, hasDigests);
    EXPECT_EQ(verdict.digestsMatch, digestsMatch);
    EXPECT_EQ(verdict.chainFailure, chainFailure);
    EXPECT_EQ(verdict.failure, failure);
    // The other two outputs, for a changed file and for no signature, contain no Subject line to
    // compare.
    if (hasDigests && digestsMatch) {
      EXPECT_EQ(verdict.subject, "/CN=Signer/O=Example");
    }
  }
}

}  // namespace
