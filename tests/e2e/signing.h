// Signing update executables as a vendor does before shipping them: a
// throw-away self-signed certificate made with openssl at test time (never
// kept in the tree), and osslsigncode to sign and to verify.
#ifndef UPDATE_TESTS_E2E_SIGNING_H
#define UPDATE_TESTS_E2E_SIGNING_H

#include <string>

namespace e2e {

// A certificate and its private key, as PEM files.
struct Signer {
  std::string certificate;
  std::string key;
};

// MakeSigner(folder, signer, log): a new RSA key and a self-signed code
// signing certificate valid for two days, in folder. False: openssl failed,
// its output in log.
bool MakeSigner(const std::string& folder, Signer* signer, std::string* log);

// SignFile(signer, in, out, log): osslsigncode signs in into out.
bool SignFile(const Signer& signer, const std::string& in, const std::string& out,
              std::string* log);

// VerifySignature(signer, path, log): whether osslsigncode accepts the
// signature of path, with the signer's certificate as the trusted root.
bool VerifySignature(const Signer& signer, const std::string& path, std::string* log);

}  // namespace e2e

#endif
