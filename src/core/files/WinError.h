#pragma once
// The Windows error code that matches an errno value, for messages that show
// the system's last error the way the tools always have.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vks::files {

inline uint32_t WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;    // file not found
    case ENOTDIR: return 3;   // path not found
    case EMFILE: return 4;    // too many open files
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;     // access denied
    case EBADF: return 6;     // invalid handle
    case ENOMEM: return 8;    // not enough memory
    case EEXIST: return 80;   // file exists
    case ENOSPC: return 112;  // disk full
    case EINVAL: return 87;   // invalid parameter
    case ENAMETOOLONG: return 206;
    case EIO: return 1117;    // I/O device error
    default: return uint32_t(err);
  }
}

// "Error: $0000000N", the text the tools show for the last system error.
inline std::string WinErrorText(int err) {
  char code[9];
  std::snprintf(code, sizeof code, "%08X", WinErrorFromErrno(err));
  return std::string("Error: $") + code;
}

}  // namespace vks::files
