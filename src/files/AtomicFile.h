#pragma once
// Writing a file so that its readers see the old contents or the complete new
// ones, never a torn file: the data goes to a temporary file beside the target
// (same folder, so the rename stays on one file system), is flushed, renamed
// over the target and the folder flushed. Without commit() the temporary file
// is removed again.
//
// A target name that is a symbolic link (or a chain of them) stands for the
// file it points at: the temporary file goes beside that file and replaces
// it, the links stay as they are. A link that leads nowhere yet gets its file
// created where it points, when that folder exists. The replaced file's owner
// (as far as this user may give it), mode and stored attribute word carry
// over to the new one; the mode given is for a file that is new. commitNew()
// never goes through a link: a link at the name means the name is taken.
//
// Temporary names are "<target name>.vks-tmp-<pid>-<n>", the target name cut
// (at a character's start) so that the whole stays within 255 bytes; a write
// that was killed leaves one. The first AtomicFile a process opens in a folder removes
// the temporary files of writers that no longer run from that folder.
#include <string>
#include <sys/types.h>

#include "files/FileDescriptor.h"

namespace vks::files {

// How hard commit() works to make the new file last through a power cut.
// Data: the file's data and the folder entry are flushed (fsync) before and
// after the rename. Order: no flush; the rename still gives readers and a
// killed process the old or the complete new file (for runs that write
// thousands of files, where a flush each would cost more than the writing).
enum class Durability { Data, Order };

// What a target name that is a symbolic link stands for. Follow: the file it
// points at (a player's own file kept elsewhere). Replace: the link itself,
// for writers filling a folder from outside input, which never write through
// a link out of that folder.
enum class Links { Follow, Replace };

class AtomicFile {
public:
  // Creates the temporary file (mode before the umask, for a new file).
  // Throws std::system_error when it cannot be created (missing folder, no
  // rights, a chain of links that does not end).
  explicit AtomicFile(std::string target, mode_t mode = 0644, Durability durability = Durability::Data,
                      Links links = Links::Follow);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& target() const { return target_; }
  // The file commit() replaces: target(), or where its links lead.
  const std::string& replaced() const { return replaced_; }
  const std::string& temporaryPath() const { return temporary_; }
  // The temporary file's descriptor, for positioned writes, fchmod and the
  // like; -1 after finishWriting().
  int fd() const { return fd_.get(); }

  // Appends bytes; throws std::system_error.
  void write(const void* data, size_t size);
  void write(const std::string& data) { write(data.data(), data.size()); }
  // Flushes (Durability::Data) and closes the temporary file; commit() is
  // then only the rename. Throws std::system_error.
  void finishWriting();
  // finishWriting() when not done yet, renames the temporary file over the
  // target and flushes the folder. Throws std::system_error; the target is
  // then as it was.
  void commit();
  // commit(), but the file is linked into place only where no file or link
  // of the target's name exists (errno EEXIST then, and the target stays as
  // it was); the temporary name goes either way. Throws std::system_error.
  void commitNew();
  // Removes the temporary file; the target stays as it was.
  void discard();
  bool committed() const { return committed_; }

private:
  std::string target_;
  std::string replaced_;
  std::string temporary_;
  FileDescriptor fd_;
  Durability durability_;
  bool written_ = false;
  bool committed_ = false;
  bool done_ = false;
};

// Replaces (or creates) target with data through an AtomicFile.
void writeFileAtomically(const std::string& target, const std::string& data, mode_t mode = 0644);

// path with suffix after its name; a long name keeps only its start (cut at a
// character's start), so that the whole stays within the 255 bytes of a name.
std::string pathWithSuffix(const std::string& path, const std::string& suffix);
// The temporary name an AtomicFile of that process uses for target.
std::string temporaryNameFor(const std::string& target, pid_t pid, unsigned number);
// True when name is a temporary name of an AtomicFile.
bool isTemporaryName(const std::string& name);
// Removes temporary files in folder left by writers that no longer run
// (the process named in the file name is gone). Returns how many went.
int removeStaleTemporaries(const std::string& folder);
// removeStaleTemporaries() once per folder and process; AtomicFile calls it.
void removeStaleTemporariesOnce(const std::string& folder);

// Flushes a folder's entries (after a rename or create in it). Errors ignored:
// some file systems refuse fsync on a folder.
void syncFolder(const std::string& folder);

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path);

// The file path stands for: path itself, or the end of the chain of symbolic
// links it starts (existing or not). Throws std::system_error (ELOOP) for a
// chain that does not end.
std::string linkedFile(const std::string& path);

}  // namespace vks::files
