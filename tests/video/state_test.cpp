#include "vdp_test.h"
