/*
 * Reads and writes the online database settings in the "OnlineDB" section. defaultOnlineSettings
 * supplies the built-in keys and the fallback server, already enciphered under the default
 * fallback key. loadOnlineSettings lays whatever the ini holds over those defaults and keeps the
 * fallback values enciphered. storeFallbackServer enciphers new values under the key that loading
 * yields.
 */
#include "core/online/OnlineSettings.h"

#include "core/online/Cipher.h"

namespace vks::online {

namespace {

// -1 marks a missing or non-numeric value; it and anything above 0xFFFF (e.g. 70000) give def,
// while 0 .. 65535 is taken as read.
uint16_t readKey(const vks::ini::IniFile& ini, const char* name, uint16_t def) {
  const int value = ini.readInteger(OnlineSettingsSection, name, -1);
  return value >= 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : def;
}

}  // namespace

OnlineSettings defaultOnlineSettings() {
  // The four keys come first in member order; the five fallback strings start empty and are filled
  // below.
  OnlineSettings s{DefaultConnectionTextKey, DefaultFallbackConnectionKey, DefaultPasswordKey,
                   DefaultRememberLoginKey, {}, {}, {}, {}, {}};
  // The mirror of the mod database; its password is set by whoever runs it.
  s.fallbackHost = Encrypt("db2.zandrel-mods.net", s.fallbackConnectionKey);
  s.fallbackPort = Encrypt("3306", s.fallbackConnectionKey);
  s.fallbackUser = Encrypt("vks_client", s.fallbackConnectionKey);
  s.fallbackPassword = Encrypt("", s.fallbackConnectionKey);
  s.fallbackDb = Encrypt("vks_mods", s.fallbackConnectionKey);
  return s;
}

OnlineSettings loadOnlineSettings(const vks::ini::IniFile& ini) {
  const OnlineSettings d = defaultOnlineSettings();
  // Starting from the defaults means any value missing from the ini keeps its default.
  OnlineSettings s = d;
  s.connectionTextKey = readKey(ini, "ConnectionTextKey", d.connectionTextKey);
  s.fallbackConnectionKey = readKey(ini, "FallbackConnectionKey", d.fallbackConnectionKey);
  s.passwordKey = readKey(ini, "PasswordKey", d.passwordKey);
  s.rememberLoginKey = readKey(ini, "RememberLoginKey", d.rememberLoginKey);
  // The strings are taken as stored, still enciphered; nothing is deciphered here.
  s.fallbackHost = ini.readString(OnlineSettingsSection, "FallbackHost", d.fallbackHost);
  s.fallbackPort = ini.readString(OnlineSettingsSection, "FallbackPort", d.fallbackPort);
  s.fallbackUser = ini.readString(OnlineSettingsSection, "FallbackUser", d.fallbackUser);
  s.fallbackPassword = ini.readString(OnlineSettingsSection, "FallbackPassword", d.fallbackPassword);
  s.fallbackDb = ini.readString(OnlineSettingsSection, "FallbackDb", d.fallbackDb);
  return s;
}

void storeFallbackServer(vks::ini::IniFile& ini, const std::string& host, const std::string& port,
                         const std::string& user, const std::string& password, const std::string& db) {
  // Uses the key in effect after loading, so the values written decipher with the key that
  // loadOnlineSettings returns next time.
  const uint16_t key = loadOnlineSettings(ini).fallbackConnectionKey;
  ini.writeString(OnlineSettingsSection, "FallbackHost", Encrypt(host, key));
  ini.writeString(OnlineSettingsSection, "FallbackPort", Encrypt(port, key));
  ini.writeString(OnlineSettingsSection, "FallbackUser", Encrypt(user, key));
  ini.writeString(OnlineSettingsSection, "FallbackPassword", Encrypt(password, key));
  ini.writeString(OnlineSettingsSection, "FallbackDb", Encrypt(db, key));
}

}  // namespace vks::online
