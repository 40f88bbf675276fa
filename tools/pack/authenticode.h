#pragma once

#include <string>

#include "platform/os_error.h"

// Signing Windows updaters with Authenticode, and checking their signatures,
// through osslsigncode, so that a vendor can do both on a Linux build
// machine. Stamping changes the file, so signing is the packer's last step.
namespace pack {

// The program that signs and checks.
inline constexpr const char kSigningTool[] = "osslsigncode";
// Where the key's password comes from when no password file is given.
inline constexpr const char kSigningPasswordVariable[] = "QUILLMAR_SIGN_PASSWORD";

// What to sign with. `certificate` is a PEM (or DER) certificate with the
// key in `key`, a PEM file holding both (then `key` may stay empty), or a
// PKCS#12 file holding both (then `key` must stay empty). The key's password
// comes from `passwordFile`, or else from the environment variable
// kSigningPasswordVariable, never from the command line.
struct SigningOptions {
  std::string certificate;
  std::string key;
  std::string passwordFile;
  std::string timestampUrl;  // an RFC 3161 time-stamping server, if any

  bool requested() const {
    return !certificate.empty() || !key.empty() || !passwordFile.empty() || !timestampUrl.empty();
  }
};

// Everything that can be checked before a file is written: the options fit
// together, their files can be read and the signing tool is installed.
bool CheckSigningOptions(const SigningOptions& options, platform::OsError* error);

// Signs the Windows updater `unsignedPath` with SHA-256 into `outPath`
// (which may be the same file). `outPath` is replaced only by a complete
// signed file; on failure it is left as it was and `error` says why.
bool SignUpdater(const std::string& unsignedPath, const std::string& outPath,
                 const SigningOptions& options, platform::OsError* error);

enum class SignatureState {
  kNotWindows,  // a Linux updater: Authenticode does not apply
  kAbsent,
  kValid,       // unchanged since signing, and the signature matches its signer
  kUnchecked,   // unchanged since signing; the signer cannot be checked here
  kBroken,      // changed after signing, or a signature that does not hold
  kNotChecked,  // signed, but the signing tool is not installed
};

struct SignatureReport {
  SignatureState state = SignatureState::kAbsent;
  std::string signer;  // the signer's subject
  std::string detail;  // trust, or what is wrong

  // One line for inspect and verify.
  std::string Describe() const;
  // Whether verify must fail: the signature is broken or could not be checked.
  bool Fails() const;
};

// The signature of an updater (Windows or Linux). Needs no network: lists of
// revoked certificates are not fetched.
SignatureReport CheckSignature(const std::string& updaterPath);

// What osslsigncode's "verify" printed, read for the few facts that matter
// here. Its wording differs between versions; these are the parts they share.
struct ToolVerdict {
  bool hasDigests = false;    // it read the signature and hashed the file
  bool digestsMatch = false;  // the file is what was signed
  std::string subject;        // of the signer's certificate
  std::string failure;        // why the signature did not verify, if it did not
  bool chainFailure = false;  // the failure is about the certificate chain only
};
ToolVerdict ReadToolVerdict(const std::string& output);

}  // namespace pack
