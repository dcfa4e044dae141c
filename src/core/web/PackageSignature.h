#pragma once
// Detached Ed25519 signatures of update packages in minisign's format: the
// signature covers the package's BLAKE2b-512 hash, and a second signature
// covers the first one plus the trusted comment, which names the channel
// and the version the package is for.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vks::web {

struct SigningKey {
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 32> publicKey{};
  std::array<uint8_t, 64> secretKey{};
};

SigningKey generateSigningKey();

// The public key as minisign writes it on its second line (base64).
std::string publicKeyBase64(const SigningKey& key);
// A whole ".pub" file.
std::string publicKeyFile(const SigningKey& key);
// Our own secret key file (base64 of id and key; no passphrase) and back.
std::string secretKeyFile(const SigningKey& key);
bool readSecretKeyFile(const std::string& text, SigningKey& key);

// "vks-update channel=<channel> version=<version>"
std::string trustedCommentFor(const std::string& channel, const std::string& version);

// The ".minisig" text for a file; throws std::runtime_error when it cannot be read.
std::string signFile(const std::string& path, const SigningKey& key, const std::string& trustedComment);

// "" when signature is a valid signature of the file by one of the trusted
// public keys (base64 as above) and its trusted comment is expectedComment;
// else why not.
std::string verifyFile(const std::string& path, const std::string& signature,
                       const std::vector<std::string>& trustedKeys, const std::string& expectedComment);

// The public keys compiled into the programs.
const std::vector<std::string>& trustedUpdateKeys();

}  // namespace vks::web
