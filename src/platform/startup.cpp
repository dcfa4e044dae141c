/*
 * Ignoring SIGXFSZ turns an over-limit write into an ordinary EFBIG failure.
 */
#include "platform/startup.h"

#include <csignal>

namespace vks::platform {

void prepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace vks::platform
