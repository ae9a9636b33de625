// Single-instance run-ahead driven the way RetroArch 1.14 drives it, for
// measuring and testing the core under it.
#pragma once
#include "core_loader.h"

// The audio/video flags the host answers while run-ahead drives the core,
// or -1 outside run-ahead (the host's own answer then).
extern int runahead_av;

// One shown frame with n frames of run-ahead (n >= 1): the frame that is
// kept runs hidden with audio and video off and is saved; n - 1 more run
// hidden, the last runs shown with audio and video on; the saved state is
// then loaded back. Saves and loads ask for fast states. False when the core
// cannot save or load its state.
bool runahead_frame(core_api &core, int n);
// Time spent in runahead_frame, and in its shown runs alone (each a plain
// frame): their ratio is what run-ahead costs.
extern double runahead_seconds, runahead_shown_seconds;

// Whether the frame running now is one whose audio RetroArch drops.
static inline bool runahead_muted(void) { return runahead_av == 0; }
