// The signing tools and the maker, run as programs with their output kept.
#include "signing.h"

#include <stdio.h>
#include <stdlib.h>

namespace e2e {

namespace {

// Quoted(text): one shell word.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// RunTool(command, log): runs command with stdout and stderr into log;
// whether it exited with 0.
bool RunTool(const std::string& command, std::string* log) {
  log->clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    *log = "cannot run: " + command;
    return false;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) log->append(buffer, n);
  int status = pclose(pipe);
  *log = command + "\n" + *log;
  return status == 0;
}

}  // namespace

bool MakeSigner(const std::string& folder, Signer* signer, std::string* log) {
  signer->certificate = folder + "/signer-cert.pem";
  signer->key = folder + "/signer-key.pem";
  return RunTool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -sha256"
                 " -subj '/CN=Update Test Signer'"
                 " -addext extendedKeyUsage=codeSigning"
                 " -keyout " + Quoted(signer->key) + " -out " + Quoted(signer->certificate),
                 log);
}

bool SignFile(const Signer& signer, const std::string& in, const std::string& out,
              std::string* log) {
  return RunTool("osslsigncode sign -certs " + Quoted(signer.certificate) + " -key " +
                     Quoted(signer.key) + " -n 'Update' -h sha256 -in " + Quoted(in) +
                     " -out " + Quoted(out),
                 log);
}

bool VerifySignature(const Signer& signer, const std::string& path, std::string* log) {
  return RunTool("osslsigncode verify -CAfile " + Quoted(signer.certificate) + " -in " +
                     Quoted(path),
                 log);
}

bool MakeUpdate(const std::string& stub, const std::string& oldFolder,
                const std::string& newFolder, const std::string& out, std::string* log) {
  return RunTool(std::string(E2E_MKUPDATE) + " --quiet --stub " + Quoted(stub) + " " +
                     Quoted(oldFolder) + " " + Quoted(newFolder) + " -o " + Quoted(out),
                 log);
}

}  // namespace e2e
