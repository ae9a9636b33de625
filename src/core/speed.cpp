// The plain-paths flag, on its own so that a CPU or a chip linked alone
// (the tests' small machines) takes nothing else with it.
#include "core/speed.h"

speed_flags speed;
