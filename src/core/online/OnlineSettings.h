#pragma once
// Settings of the online mod database: the four cipher keys and the fallback
// server, whose five values are kept enciphered under FallbackConnectionKey
// and deciphered only when they are used. All live in section "OnlineDB" of
// vks.ini; a missing key takes the built-in default.
#include <cstdint>
#include <string>

#include "platform/ini.h"

namespace vks::online {

inline constexpr const char* OnlineSettingsSection = "OnlineDB";

struct OnlineSettings {
  uint16_t connectionTextKey;
  uint16_t fallbackConnectionKey;
  uint16_t passwordKey;
  uint16_t rememberLoginKey;
  // Enciphered under fallbackConnectionKey.
  std::string fallbackHost, fallbackPort, fallbackUser, fallbackPassword, fallbackDb;
};

OnlineSettings defaultOnlineSettings();
// The settings of section "OnlineDB"; a key that is not a number from 0 to
// 65535 keeps its default.
OnlineSettings loadOnlineSettings(const vks::ini::IniFile& ini);
// Writes the fallback server's values, enciphering them.
void storeFallbackServer(vks::ini::IniFile& ini, const std::string& host, const std::string& port,
                         const std::string& user, const std::string& password, const std::string& db);

}  // namespace vks::online
