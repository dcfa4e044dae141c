/*
 * Sends every dialog through one process-wide provider pointer. The shorthand functions build a
 * Message of the matching kind and hand it to provider(), which throws std::logic_error while no
 * provider is installed. ScriptedProvider records each request and answers from its queues, and
 * ScopedProvider swaps the pointer for a scope and then restores the previous one.
 */
#include "platform/dialogs.h"

#include <stdexcept>

namespace vks::dialogs {

namespace {
// A raw pointer that this file never deletes, so whoever installs a provider keeps it alive while
// it is installed.
Provider* g_provider = nullptr;
}

Provider& provider() {
  if (!g_provider) throw std::logic_error("no dialog provider installed");
  return *g_provider;
}

void install(Provider* p) { g_provider = p; }

void showMessage(const std::string& text) { provider().show({Kind::Plain, text, ""}); }
void confirm(const std::string& text) { provider().show({Kind::Confirmation, text, ""}); }
void showError(const std::string& text) { provider().show({Kind::Error, text, ""}); }

bool askYesNo(const std::string& text, const std::string& caption) {
  return provider().show({Kind::Question, text, caption}) == Answer::Yes;
}

Answer ScriptedProvider::show(const Message& message) {
  messages.push_back(message);
  // Only questions take an answer from the queue; every other kind answers Ok without touching it.
  if (message.kind != Kind::Question) return Answer::Ok;
  if (answers.empty()) return Answer::No;
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

std::string ScriptedProvider::chooseFile(const FileRequest& request) {
  fileRequests.push_back(request);
  if (files.empty()) return {};
  std::string f = files.front();
  files.pop_front();
  return f;
}

std::string ScriptedProvider::chooseFolder(const FolderRequest& request) {
  folderRequests.push_back(request);
  if (folders.empty()) return {};
  std::string f = folders.front();
  folders.pop_front();
  return f;
}

std::vector<std::string> ScriptedProvider::texts() const {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.text);
  return out;
}

void ScriptedProvider::clear() {
  messages.clear();
  fileRequests.clear();
  folderRequests.clear();
  answers.clear();
  files.clear();
  folders.clear();
}

ScopedProvider::ScopedProvider(Provider* p) : previous_(g_provider) { g_provider = p; }
ScopedProvider::~ScopedProvider() { g_provider = previous_; }

}  // namespace vks::dialogs
