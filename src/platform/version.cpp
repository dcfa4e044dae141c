/*
 * Gives a file's version text: fileVersion resolves the path, opens it as a FileSource, and passes
 * it to the PE or ELF parser by its first two bytes; that parser pulls only the bytes it needs
 * through read.
 */
#include "platform/version.h"

#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vks::version {

namespace {

// Reads a file on demand with pread; nothing is held in memory.
class FileSource : public ByteSource {
public:
  // size_ stays 0 unless the path is a regular file, so a failed open, a folder or an empty file
  // makes isOpen false.
  explicit FileSource(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
  }
  ~FileSource() override {
    if (fd_ >= 0) close(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool isOpen() const { return fd_ >= 0 && size_ > 0; }
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* buffer, size_t length) const override {
    if (offset > size_ || length > size_ - offset) return false;
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
      // pread may return fewer bytes than asked, so the loop repeats; 0 at end of file or an error
      // gives false.
      ssize_t n = pread(fd_, out, length, off_t(offset));
      if (n <= 0) return false;
      out += n;
      offset += uint64_t(n);
      length -= size_t(n);
    }
    return true;
  }

private:
  int fd_;
  uint64_t size_ = 0;
};

}  // namespace

std::string fileVersion(const std::string& path) {
  if (path.empty()) return {};
  FileSource source(vks::fs::resolve(path));
  if (!source.isOpen()) return {};
  uint8_t magic[2];
  if (!source.read(0, magic, 2)) return {};
  if (magic[0] == 'M' && magic[1] == 'Z') return peFileVersion(source);
  if (magic[0] == 0x7F && magic[1] == 'E') return elfVersionSection(source);
  return {};
}

}  // namespace vks::version
