/*
 * Signs and verifies update packages with libsodium in minisign's layout. signFile hashes the file
 * with BLAKE2b-512, signs that hash, then signs the signature together with the trusted comment.
 * verifyFile parses the same four lines, finds the public key by its 8-byte id among the trusted
 * keys, and checks both signatures in that order before comparing the comment. The secret key file
 * holds only the id and the secret key, and the public half is derived again when it is read.
 */
#include "core/web/PackageSignature.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "files/FileDescriptor.h"
#include "platform/texts.h"

namespace vks::web {

namespace {

constexpr char PrehashedAlgorithm[] = "ED";
constexpr char KeyAlgorithm[] = "Ed";

// sodium_init may be called any number of times and fails only with a negative result, so every
// public entry point that needs the library calls this first.
void ensureSodium() {
  if (sodium_init() < 0) throw std::runtime_error(lang(721, "The signature library can not start"));
}

std::string toBase64(const uint8_t* data, size_t size) {
  // The encoded length counts the terminating NUL, so the string is cut back to strlen afterward.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool fromBase64(const std::string& text, std::vector<uint8_t>& out, size_t expected) {
  // Whitespace in the text is skipped, and any decoded length other than expected returns false,
  // so a 73-byte result for a 72-byte record is rejected.
  out.assign(expected + 1, 0);
  size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(length);
  return length == expected;
}

// BLAKE2b-512 of a file, read in chunks.
std::array<uint8_t, 64> hashFile(const std::string& path) {
  vks::files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::runtime_error(fillText(lang(722, "Can not read %s: %s"), {path, std::strerror(errno)}));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    // A negative count is a read error, reported with errno and the path; zero means end of file
    // and ends the loop.
    long long got = vks::files::readFull(fd.get(), buffer.data(), buffer.size());
    if (got < 0) throw std::runtime_error(fillText(lang(722, "Can not read %s: %s"), {path, std::strerror(errno)}));
    if (got == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  std::array<uint8_t, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// Splits on '\n', strips one trailing '\r' per line and drops trailing empty lines: "a\r\nb\n\n"
// gives {"a", "b"}. Empty lines in the middle stay, so line positions are kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = end + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

SigningKey generateSigningKey() {
  ensureSodium();
  SigningKey key;
  crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
  // The key id is 8 random bytes; verifyFile uses it to pick the matching trusted key.
  randombytes_buf(key.keyId.data(), key.keyId.size());
  return key;
}

std::string publicKeyBase64(const SigningKey& key) {
  // 42 bytes: the 2-byte tag, the 8-byte id and the 32-byte public key. This is the same size
  // verifyFile expects for each trusted key (2 + 8 + 32).
  std::vector<uint8_t> raw(KeyAlgorithm, KeyAlgorithm + 2);
  raw.insert(raw.end(), key.keyId.begin(), key.keyId.end());
  raw.insert(raw.end(), key.publicKey.begin(), key.publicKey.end());
  return toBase64(raw.data(), raw.size());
}

std::string publicKeyFile(const SigningKey& key) {
  return "untrusted comment: VKS update public key\n" + publicKeyBase64(key) + "\n";
}

std::string secretKeyFile(const SigningKey& key) {
  // 72 bytes: the id followed by the 64-byte secret key. readSecretKeyFile expects exactly this
  // size.
  std::vector<uint8_t> raw(key.keyId.begin(), key.keyId.end());
  raw.insert(raw.end(), key.secretKey.begin(), key.secretKey.end());
  std::string text = "untrusted comment: VKS update secret key\n" + toBase64(raw.data(), raw.size()) + "\n";
  sodium_memzero(raw.data(), raw.size());
  return text;
}

bool readSecretKeyFile(const std::string& text, SigningKey& key) {
  auto ls = lines(text);
  std::vector<uint8_t> raw;
  // The first line is not read; the second must decode to exactly 72 bytes.
  if (ls.size() < 2 || !fromBase64(ls[1], raw, 8 + 64)) return false;
  std::memcpy(key.keyId.data(), raw.data(), 8);
  std::memcpy(key.secretKey.data(), raw.data() + 8, 64);
  // A libsodium Ed25519 secret key carries the public key, so the public half is recovered from it
  // here.
  crypto_sign_ed25519_sk_to_pk(key.publicKey.data(), key.secretKey.data());
  sodium_memzero(raw.data(), raw.size());
  return true;
}

std::string trustedCommentFor(const std::string& channel, const std::string& version) {
  return "vks-update channel=" + channel + " version=" + version;
}

std::string signFile(const std::string& path, const SigningKey& key, const std::string& trustedComment) {
  ensureSodium();
  auto hash = hashFile(path);
  std::array<uint8_t, 64> signature{};
  // The 64-byte hash is signed, not the file's bytes themselves.
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.secretKey.data());
  std::vector<uint8_t> first(PrehashedAlgorithm, PrehashedAlgorithm + 2);
  first.insert(first.end(), key.keyId.begin(), key.keyId.end());
  first.insert(first.end(), signature.begin(), signature.end());
  // The global signature covers the file signature followed by the trusted comment text.
  std::vector<uint8_t> global(signature.begin(), signature.end());
  global.insert(global.end(), trustedComment.begin(), trustedComment.end());
  std::array<uint8_t, 64> globalSignature{};
  crypto_sign_detached(globalSignature.data(), nullptr, global.data(), global.size(), key.secretKey.data());
  return "untrusted comment: signature from VKS update key\n" + toBase64(first.data(), first.size()) +
         "\ntrusted comment: " + trustedComment + "\n" + toBase64(globalSignature.data(), globalSignature.size()) +
         "\n";
}

std::string verifyFile(const std::string& path, const std::string& signature,
                       const std::vector<std::string>& trustedKeys, const std::string& expectedComment) {
  ensureSodium();
  auto ls = lines(signature);
  const std::string commentPrefix = "trusted comment: ";
  std::vector<uint8_t> first, global;
  // After trailing empty lines are dropped, there must be exactly four lines. The third must start
  // with the prefix, the second must decode to 74 bytes (tag, id, signature) and the fourth to 64.
  if (ls.size() != 4 || ls[2].rfind(commentPrefix, 0) != 0 || !fromBase64(ls[1], first, 2 + 8 + 64) ||
      !fromBase64(ls[3], global, 64))
    return lang(723, "The signature file is damaged");
  if (std::memcmp(first.data(), PrehashedAlgorithm, 2) != 0) return lang(724, "The signature uses an unknown algorithm");
  const uint8_t* publicKey = nullptr;
  std::vector<uint8_t> key;
  for (const auto& trusted : trustedKeys) {
    // Trusted keys that do not decode to 42 bytes are skipped; the key is matched by its 8-byte id
    // alone, and the first match wins.
    if (fromBase64(trusted, key, 2 + 8 + 32) && std::memcmp(key.data() + 2, first.data() + 2, 8) == 0) {
      // The break leaves key unchanged, so this pointer into it stays valid.
      publicKey = key.data() + 10;
      break;
    }
  }
  if (!publicKey) return lang(725, "The package is signed with a key that is not trusted");
  std::array<uint8_t, 64> hash{};
  try {
    // A read failure is returned as the reason instead of propagating as an exception.
    hash = hashFile(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  // The file signature is at bytes 10 to 73 of the first record.
  if (crypto_sign_verify_detached(first.data() + 10, hash.data(), hash.size(), publicKey) != 0)
    return lang(726, "The package does not match its signature");
  // The comment is taken verbatim after the prefix, so any change to it makes the second check
  // fail.
  std::string comment = ls[2].substr(commentPrefix.size());
  std::vector<uint8_t> signedComment(first.begin() + 10, first.end());
  signedComment.insert(signedComment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global.data(), signedComment.data(), signedComment.size(), publicKey) != 0)
    return lang(727, "The signature's trusted comment was changed");
  // This comparison comes last, so a different channel or version is reported only for a comment
  // that is properly signed.
  if (comment != expectedComment) return fillText(lang(728, "The signature is for another package: %s"), {comment});
  return "";
}

}  // namespace vks::web
