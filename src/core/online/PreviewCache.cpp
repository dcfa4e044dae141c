#include "core/online/PreviewCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "files/AtomicFile.h"
#include "files/FileDescriptor.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace vks::online {

bool previewCacheCurrent(const std::string& cacheDir, const std::string& updatedDate) {
  const std::string stamp = cacheDir + "/DateUpdate.ini";
  return vks::fs::fileExists(stamp) && vks::ini::readString(stamp, "Main", "Date", "0") == updatedDate;
}

bool copyOverAtomically(const std::string& source, const std::string& target) {
  const int in = ::open(vks::fs::resolve(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  try {
    vks::files::AtomicFile out(vks::fs::resolve(target));
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) throw std::system_error(errno, std::generic_category(), "read " + source);
      if (n == 0) break;
      out.write(buffer.data(), static_cast<size_t>(n));
    }
    out.commit();
  } catch (const std::system_error&) {
    ::close(in);
    return false;
  }
  ::close(in);
  return true;
}

}  // namespace vks::online
