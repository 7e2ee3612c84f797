#pragma once

namespace velmora {

// The whole program: start-up, the message loop, exit clean-up. Returns the
// process exit code.
int runApplication(int argc, char* argv[]);

} // namespace velmora
