// Signing of update packages:
//   vks_sign keygen <secret key file> <public key file>
//   vks_sign sign <secret key file> <package> <channel> <version>   (writes <package>.minisig)
//   vks_sign trusted-keys <output .inc> <secret key file> [release public keys...]
// The last form makes the build's own key pair when it is missing and lists
// the public keys the programs trust.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <system_error>

#include "files/AtomicFile.h"
#include "core/web/PackageSignature.h"
#include "platform/startup.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool loadKey(const std::string& path, vks::web::SigningKey& key) {
  if (vks::web::readSecretKeyFile(readText(path), key)) return true;
  std::fprintf(stderr, "vks_sign: no secret key in %s\n", path.c_str());
  return false;
}

void writeKeyPair(const std::string& secretPath, const std::string& publicPath) {
  auto key = vks::web::generateSigningKey();
  // Readable by its owner only, whatever mode a key file it replaces had.
  vks::files::AtomicFile secret(secretPath, 0600);
  if (::fchmod(secret.fd(), 0600) != 0) throw std::system_error(errno, std::generic_category(), secretPath);
  secret.write(vks::web::secretKeyFile(key));
  secret.commit();
  vks::files::writeFileAtomically(publicPath, vks::web::publicKeyFile(key));
}

}  // namespace

int main(int argc, char** argv) {
  vks::platform::prepareProcess();
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "keygen" && argc == 4) {
      writeKeyPair(argv[2], argv[3]);
      return 0;
    }
    if (command == "sign" && argc == 6) {
      vks::web::SigningKey key;
      if (!loadKey(argv[2], key)) return 1;
      std::string package = argv[3];
      vks::files::writeFileAtomically(package + ".minisig",
                                      vks::web::signFile(package, key, vks::web::trustedCommentFor(argv[4], argv[5])));
      return 0;
    }
    if (command == "trusted-keys" && argc >= 4) {
      std::string secretPath = argv[3];
      struct stat st {};
      if (::stat(secretPath.c_str(), &st) != 0) writeKeyPair(secretPath, secretPath + ".pub");
      vks::web::SigningKey key;
      if (!loadKey(secretPath, key)) return 1;
      std::string text = "\"" + vks::web::publicKeyBase64(key) + "\",\n";
      for (int i = 4; i < argc; ++i)
        if (*argv[i]) text += "\"" + std::string(argv[i]) + "\",\n";
      if (readText(argv[2]) != text) vks::files::writeFileAtomically(argv[2], text);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vks_sign: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: vks_sign keygen <secret> <public> | sign <secret> <package> <channel> <version> |"
               " trusted-keys <out.inc> <secret> [keys...]\n");
  return 2;
}
