#include "core/mods/GameLaunchRegistry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "platform/process.h"
#include "platform/registry.h"

namespace vks::mods {

namespace {

std::string userKey(const std::string& key) { return "HKEY_CURRENT_USER\\" + key; }

std::string typeOfKey(const std::string& key) {
  return key == UserShellFoldersKey ? ExpandStringType : PlainStringType;
}

std::string commandText(const std::vector<std::string>& args) {
  std::string text = "reg";
  for (const auto& a : args) text += " " + a;
  return text;
}

}  // namespace

RegistryValue LauncherShellFolders::read(const std::string& key, const std::string& value) {
  vks::registry::Registry reg(vks::registry::CurrentUser);
  if (!reg.openKeyReadOnly("\\" + key) || !reg.valueExists(value)) return {};
  return {true, typeOfKey(key), reg.readString(value)};
}

void LauncherShellFolders::write(const std::string& key, const std::string& value, const RegistryValue& wanted) {
  vks::registry::Registry reg(vks::registry::CurrentUser);
  if (!reg.openKey("\\" + key, false)) return;
  // Removing first tells a stored value from one the layer answers by itself:
  // when the layer already answers the wanted text, nothing needs storing.
  reg.deleteValue(value);
  if (!wanted.present || (reg.valueExists(value) && reg.readString(value) == wanted.data)) return;
  try {
    if (wanted.type == ExpandStringType)
      reg.writeExpandString(value, wanted.data);
    else
      reg.writeString(value, wanted.data);
  } catch (const vks::registry::RegistryError& e) {
    throw GameLaunchError(e.what());
  }
}

void LauncherShellFolders::deleteKey(const std::string& key) {
  vks::registry::Registry reg(vks::registry::CurrentUser);
  if (reg.keyExists("\\" + key) && !reg.deleteKey("\\" + key))
    throw GameLaunchError("Cannot delete the registry key " + userKey(key));
}

std::string RunnerShellFolders::folderText(const std::string& nativeFolder) const {
  std::string text = "Z:" + nativeFolder;
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

RunnerShellFolders::Outcome RunnerShellFolders::runReg(const std::vector<std::string>& args) const {
  const std::string runner = vks::process::windowsRunner();
  QProcess process;
  QStringList arguments{"reg"};
  for (const auto& a : args) arguments << QString::fromStdString(a);
  process.setProgram(QString::fromStdString(runner));
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  const std::string what = runner + " " + commandText(args);
  process.start();
  if (!process.waitForStarted(timeoutMs_)) throw GameLaunchError("Cannot start \"" + runner + "\" for: " + what);
  if (!process.waitForFinished(timeoutMs_)) {
    process.kill();
    process.waitForFinished(5000);
    throw GameLaunchError("No answer within " + std::to_string(timeoutMs_) + " ms from: " + what);
  }
  if (process.exitStatus() != QProcess::NormalExit) throw GameLaunchError("Crashed: " + what);
  return {process.exitCode(), process.readAllStandardOutput().toStdString()};
}

RegistryValue RunnerShellFolders::read(const std::string& key, const std::string& value) {
  const Outcome outcome = runReg({"query", userKey(key), "/v", value});
  if (outcome.exitCode != 0) return {};
  return parseRegQuery(outcome.output, value);
}

void RunnerShellFolders::write(const std::string& key, const std::string& value, const RegistryValue& wanted) {
  if (wanted.present) {
    const std::string type = wanted.type == ExpandStringType ? ExpandStringType : PlainStringType;
    Outcome outcome = runReg({"add", userKey(key), "/v", value, "/t", type, "/d", wanted.data, "/f"});
    if (outcome.exitCode != 0)
      throw GameLaunchError("The runner's registry refused " + value + " of " + userKey(key));
    return;
  }
  // Deleting a value that is not there fails too; only a value still there counts.
  if (runReg({"delete", userKey(key), "/v", value, "/f"}).exitCode != 0 && read(key, value).present)
    throw GameLaunchError("The runner's registry did not remove " + value + " of " + userKey(key));
}

void RunnerShellFolders::deleteKey(const std::string& key) {
  if (runReg({"delete", userKey(key), "/f"}).exitCode == 0) return;
  if (runReg({"query", userKey(key)}).exitCode == 0)
    throw GameLaunchError("The runner's registry did not remove " + userKey(key));
}

RegistryValue parseRegQuery(const std::string& output, const std::string& value) {
  // "    <name>    <type>    <data>", fields four blanks apart.
  const QRegularExpression line(
      "^\\s*" + QRegularExpression::escape(QString::fromStdString(value)) + "\\s+(REG_[A-Z_]+)(?: {4}(.*))?$",
      QRegularExpression::CaseInsensitiveOption);
  for (const QString& text : QString::fromStdString(output).split('\n')) {
    QString trimmedEnd = text;
    while (trimmedEnd.endsWith('\r')) trimmedEnd.chop(1);
    QRegularExpressionMatch m = line.match(trimmedEnd);
    if (!m.hasMatch()) continue;
    return {true, m.captured(1).toUpper().toStdString(), m.captured(2).toStdString()};
  }
  return {};
}

}  // namespace vks::mods
