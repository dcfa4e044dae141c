/*
 * Opens addresses and written files through the platform shell; when that fails, a box with a
 * language-file line names the address, cut short, or the path, and false is returned.
 */
#include "common/ShellOpen.h"

#include "common/LangLine.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

std::string AddressPieceToShow(const std::string& url) {
  if (url.size() <= MaxShownAddressBytes) return url;
  // Steps back over UTF-8 continuation bytes from byte 100 so no multi-byte character is split;
  // url[end] exists because the size exceeds the limit.
  size_t end = MaxShownAddressBytes;
  while (end > 0 && (static_cast<unsigned char>(url[end]) & 0xC0) == 0x80) --end;  // a whole last character
  return url.substr(0, end) + "...";
}

bool OpenAddressOrSay(const std::string& language, const std::string& url, bool maximised) {
  if (vks::shell::actions().openUrl(url, maximised)) return true;
  vks::dialogs::showMessage(
      GetLangLine(language, 530, "No program could open this web address. Please open it in your browser:") + "\r\n" +
      AddressPieceToShow(url));
  return false;
}

bool OpenWrittenFileOrSay(const std::string& language, const std::string& path) {
  if (vks::shell::actions().openDocument(path)) return true;
  vks::dialogs::showMessage(
      GetLangLine(language, 531, "No program could open this file. It was written to:") + "\r\n" + path);
  return false;
}
