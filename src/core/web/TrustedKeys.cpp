/*
 * Holds the update keys compiled in from update_keys.inc, built once on first call.
 */
#include "core/web/PackageSignature.h"

namespace vks::web {

const std::vector<std::string>& trustedUpdateKeys() {
  static const std::vector<std::string> keys = {
#include "update_keys.inc"
  };
  return keys;
}

}  // namespace vks::web
