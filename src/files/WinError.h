#pragma once
// The Windows error code that matches an errno value, for messages that show
// the system's last error the way the tools always have.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    case EXDEV: return 17;    // not the same drive
    case EBUSY:
    case ETXTBSY: return 32;  // in use by another process
    case ENOTEMPTY: return 145;
    case ENAMETOOLONG: return 206;
    case EFBIG: return 223;   // beyond the file size limit
    case EIO: return 1117;    // I/O device error
    case EDQUOT: return 1295; // quota
    default: return uint32_t(err);
  }
}

// The system's own text for an error, as Windows words it for the codes
// above; an errno without a Windows code keeps the C library's text.
inline std::string WinErrorSystemText(int err) {
  switch (WinErrorFromErrno(err)) {
    case 0: return "The operation completed successfully.";
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 4: return "The system cannot open the file.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 8: return "Not enough memory resources are available to process this command.";
    case 17: return "The system cannot move the file to a different disk drive.";
    case 32: return "The process cannot access the file because it is being used by another process.";
    case 80: return "The file exists.";
    case 87: return "The parameter is incorrect.";
    case 112: return "There is not enough space on the disk.";
    case 145: return "The directory is not empty.";
    case 206: return "The filename or extension is too long.";
    case 223: return "The file size exceeds the limit allowed and cannot be saved.";
    case 1117: return "The request could not be performed because of an I/O device error.";
    case 1295: return "The requested operation cannot be completed due to a disk quota violation.";
    default: return std::strerror(err);
  }
}

// "Error: $0000000N" and the system's text, as the error boxes of the tools
// show the last system error.
inline std::string WinErrorText(int err) {
  char code[9];
  std::snprintf(code, sizeof code, "%08X", WinErrorFromErrno(err));
  return std::string("Error: $") + code + ". " + WinErrorSystemText(err);
}

}  // namespace vks::files
