#pragma once
// What every program of the suite sets up first thing in main(). No Qt, so
// that the console converters and stand-ins share it.

namespace vks::platform {

// A write beyond the file size limit (ulimit -f) fails with EFBIG and is
// reported like any other failed write, instead of SIGXFSZ ending the
// program on the spot.
void prepareProcess();

}  // namespace vks::platform
