/*
 * Splits each sample into low, mid and high bands and sums them by gain; filter state carries
 * between calls, so init_3band_state comes first and each stream needs its own eq_state.
 */
#include "sound/eq.h"
#include <cmath>
#include <cstring>

// Keeps the poles away from denormal values.
static const double vsa = 1.0 / 4294967295.0;

void init_3band_state(eq_state *es, int lowfreq, int highfreq, int mixfreq) {
  memset(es, 0, sizeof(*es));
  es->low_gain = es->mid_gain = es->high_gain = 1.0;
  // mixfreq must be nonzero; a cutoff of mixfreq / 6 gives 2 * sin(pi / 6) = 1.
  es->low_coeff = 2 * sin(M_PI * ((double)lowfreq / (double)mixfreq));
  es->high_coeff = 2 * sin(M_PI * ((double)highfreq / (double)mixfreq));
}

double do_3band(eq_state *es, int sample) {
  double x = (double)sample;
  es->low_poles[0] = (es->low_poles[0] + vsa) + es->low_coeff * (x - es->low_poles[0]);
  es->low_poles[1] += es->low_coeff * (es->low_poles[0] - es->low_poles[1]);
  es->low_poles[2] += es->low_coeff * (es->low_poles[1] - es->low_poles[2]);
  es->low_poles[3] += es->low_coeff * (es->low_poles[2] - es->low_poles[3]);
  double l = es->low_poles[3];

  es->high_poles[0] = (es->high_poles[0] + vsa) + es->high_coeff * (x - es->high_poles[0]);
  es->high_poles[1] += es->high_coeff * (es->high_poles[0] - es->high_poles[1]);
  es->high_poles[2] += es->high_coeff * (es->high_poles[1] - es->high_poles[2]);
  es->high_poles[3] += es->high_coeff * (es->high_poles[2] - es->high_poles[3]);
  // High band: the input of three calls ago minus its low-passed value.
  double h = es->history[2] - es->high_poles[3];

  // Mid is the remainder, so at unit gains the bands sum back to x.
  double m = (x - l) - h;
  es->history[2] = es->history[1];
  es->history[1] = es->history[0];
  es->history[0] = x;

  // Truncates toward zero (-2.7 gives -2), with no clamp to a sample range.
  return (double)(int)((h * es->high_gain + l * es->low_gain) + m * es->mid_gain);
}
