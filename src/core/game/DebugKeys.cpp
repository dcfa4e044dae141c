/*
 * Turns the game's debug key bindings on and off in the user XML config. debugKeyBindings is a
 * fixed table of actions and keys, and debugKeysEnabled reads one binding to decide whether they
 * are on. switchDebugKeys loads the document, then either writes every binding into the DebugKeys
 * section below Controls or erases that section, and saves.
 */
#include "core/game/DebugKeys.h"

#include "core/game/XmlSettings.h"

namespace vks::game {

const std::vector<std::pair<std::string, std::string>>& debugKeyBindings() {
  // A function-local static, built once on its first call; the bindings are written in this order.
  static const std::vector<std::pair<std::string, std::string>> bindings = {
      {"OnDebugActionDefeat", "CTRL_L+X"},
      {"OnDebugActionKill", "CTRL_L+Y"},
      {"OnDebugActionKillWithForce", "CTRL_L+C"},
      {"OnDebugAnimationCollisionMesh", "CTRL_L+AE"},
      {"OnDebugAnimationSkeleton", "CTRL_L+OE"},
      {"OnDebugAutoRunToggle", "CTRL_L+O"},
      {"OnDebugBeamForward", "CTRL_L+K"},
      {"OnDebugConnectPhysXDebugger", "CTRL_L+P"},
      {"OnDebugControlFocusEntity", "CTRL_L+F"},
      {"OnDebugCycleHeadNext", "ALT_L+U"},
      {"OnDebugCycleHeadPrev", "ALT_L+I"},
      {"OnDebugCycleHeadTexNext", "ALT_L+J"},
      {"OnDebugCycleHeadTexPrev", "ALT_L+K"},
      {"OnDebugCycleIndicators", "F4"},
      {"OnDebugDumpPhysicsGroups", "CTRL_L+UE"},
      {"OnDebugMovePlayerToCamera", "CTRL_L+PAGE_UP"},
      {"OnDebugQuitApplication", "F12"},
      {"OnDebugResetPlayer", "F7"},
      {"OnDebugResetWithLift", "CTRL_L+F8"},
      {"OnDebugTakeSnapshot", "F1"},
      {"OnDebugToggleAudioEmitter", "CTRL_L+A"},
      {"OnDebugToggleBoundingBoxes", "CTRL_L+B"},
      {"OnDebugToggleCollisionShapes", "CTRL_L+Q"},
      {"OnDebugToggleEntityInfos", "CTRL_L+E"},
      {"OnDebugToggleFixedCam", "CTRL_L+HOME"},
      {"OnDebugToggleFreeCam", "NUM_8"},
      {"OnDebugToggleFreeFlyCam", "CTRL_L+INSERT"},
      {"OnDebugToggleFullscreen", "F2"},
      {"OnDebugToggleLevitate", "CTRL_L+L"},
      {"OnDebugToggleMovementDebug", "ALT_L+M"},
      {"OnDebugToggleNavigation", "CTRL_L+N"},
      {"OnDebugToggleProfileLogging", "ALT_L+L"},
      {"OnDebugToggleRaycasts", "CTRL_L+R"},
      {"OnDebugToggleRenderMode", "F3"},
      {"OnDebugToggleScreenMessages", "CTRL_L+M"},
      {"OnDebugToggleSloMo", "F6"},
      {"OnDebugToggleSpeedTree", "CTRL_L+T"},
      {"OnDebugToggleSpeedUp", "F5"},
      {"OnDebugToggleStateGraphInfos", "CTRL_L+G"},
      {"OnDebugToggleStatistics", "CTRL_L+S"},
      {"OnDebugToggleTimeFreeze", "PAUSE"},
      {"OnDebugToggleVegetation", "CTRL_L+V"},
      {"OnDebug_ChangeResolution", "CTRL_L+F2"},
      {"OnDebug_ToggleHUD", "CTRL_L+H"},
      {"OnDebugSaySVM", "ALT_L+S"},
  };
  return bindings;
}

bool debugKeysEnabled(const std::string& configUserXml) {
  std::string value;
  // Only OnDebugActionDefeat is read; any value with a character other than space, tab, CR or LF
  // counts as on.
  OXMLReadValue(configUserXml, "DebugKeys", "OnDebugActionDefeat", value);
  return value.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool switchDebugKeys(const std::string& configUserXml, bool on, std::string* why) {
  // why may be null and is written only on failure.
  auto fail = [why](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  XmlSettingsDocument doc = XmlSettingsDocument::load(configUserXml);
  if (on) {
    // Only when DebugKeys is missing must the options section be able to take Controls; if it
    // cannot, nothing is saved.
    if (!doc.hasSection("DebugKeys") && !doc.ensureSection("options", "Controls"))
      return fail("the file has no section options to hold Controls");
    for (const auto& [key, value] : debugKeyBindings())
      if (!doc.write("Controls", "DebugKeys", key, value)) return fail("the binding " + key + " cannot be written");
  } else if (!doc.eraseSection("DebugKeys")) {
    // Switching off with no DebugKeys section succeeds without saving.
    return true;  // nothing to remove
  }
  std::string error;
  // save's error text reaches why through fail.
  return doc.save(configUserXml, &error) || fail(error);
}

}  // namespace vks::game
