#include "common/GuardedConnect.h"

#include <string>

#include "platform/dialogs.h"

namespace vks {

void runGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    dialogs::showError(e.what());
  } catch (...) {
    dialogs::showError("Unexpected error");
  }
}

}  // namespace vks
