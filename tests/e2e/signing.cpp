// The signing tools, run as programs with their output kept.
#include "signing.h"

#include "host_programs.h"

namespace e2e {

bool MakeSigner(const std::string& folder, Signer* signer, std::string* log) {
  signer->certificate = folder + "/signer-cert.pem";
  signer->key = folder + "/signer-key.pem";
  return RunTool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -sha256"
                 " -subj '/CN=Update Test Signer'"
                 " -addext extendedKeyUsage=codeSigning"
                 " -keyout " + ShellWord(signer->key) + " -out " + ShellWord(signer->certificate),
                 log);
}

bool SignFile(const Signer& signer, const std::string& in, const std::string& out,
              std::string* log) {
  return RunTool("osslsigncode sign -certs " + ShellWord(signer.certificate) + " -key " +
                     ShellWord(signer.key) + " -n 'Update' -h sha256 -in " + ShellWord(in) +
                     " -out " + ShellWord(out),
                 log);
}

bool VerifySignature(const Signer& signer, const std::string& path, std::string* log) {
  return RunTool("osslsigncode verify -CAfile " + ShellWord(signer.certificate) + " -in " +
                     ShellWord(path),
                 log);
}

}  // namespace e2e
