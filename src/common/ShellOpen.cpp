#include "common/ShellOpen.h"

#include "common/LangLine.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

bool OpenAddressOrSay(const std::string& language, const std::string& url, bool maximised) {
  if (vks::shell::actions().openUrl(url, maximised)) return true;
  vks::dialogs::showMessage(
      GetLangLine(language, 530, "No program could open this web address. Please open it in your browser:") + "\r\n" +
      url);
  return false;
}

bool OpenWrittenFileOrSay(const std::string& language, const std::string& path) {
  if (vks::shell::actions().openDocument(path)) return true;
  vks::dialogs::showMessage(
      GetLangLine(language, 531, "No program could open this file. It was written to:") + "\r\n" + path);
  return false;
}
