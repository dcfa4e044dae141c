#pragma once
// Small helpers of the game tool tests: CR LF text, xmllint, and counting the
// files renamed into a folder while an operation runs (inotify).
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/process.h"

namespace vks::test {

inline std::string crlfText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The file is well-formed XML (xmllint exits 0).
inline bool xmlWellFormed(const std::string& path) {
  return vks::process::runHiddenAndWait("xmllint", {"--noout", path}) == 0;
}

// How many times a file named `name` was renamed into `folder` while op ran.
inline int renamesInto(const std::string& folder, const std::string& name, const std::function<void()>& op) {
  int fd = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO);
  op();
  int count = 0;
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      if (event->len && name == event->name) ++count;
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(fd);
  return count;
}

// A user settings file with the sections the panel and the editor change.
inline std::string configUserText() {
  return crlfText(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<options\n"
      ">\n"
      "<Window\n"
      "    Right=\"1920\"\n"
      "    Bottom=\"1080\"\n"
      "    RefreshRate=\"75\"\n"
      "    FullScreen=\"false\"\n"
      ">\n"
      "</Window>\n"
      "<Game\n"
      "    EnableTutorialSystem=\"True\"\n"
      "    ShowSubtitles=\"false\"\n"
      "    Difficulty=\"2\"\n"
      ">\n"
      "<Language\n"
      "    SubtitleLanguage=\"\"\n"
      ">\n"
      "</Language>\n"
      "</Game>\n"
      "<Render\n"
      "    PostProcessingEnabled=\"false\"\n"
      ">\n"
      "<Shadows\n"
      "    Quality=\"Off\"\n"
      ">\n"
      "</Shadows>\n"
      "</Render>\n"
      "<Audio\n"
      "    DisableAudio=\"true\"\n"
      ">\n"
      "</Audio>\n"
      "<Controls\n"
      ">\n"
      "<Keyboard\n"
      "    Forward=\"W\"\n"
      ">\n"
      "</Keyboard>\n"
      "</Controls>\n"
      "</options>\n");
}

}  // namespace vks::test
