// Three-band equaliser (cascaded one-pole low and high bands).
#pragma once

struct eq_state {
  double low_coeff;
  double low_poles[4];
  double high_coeff;
  double high_poles[4];
  double history[3];
  double low_gain;
  double mid_gain;
  double high_gain;
};

void init_3band_state(eq_state *es, int lowfreq, int highfreq, int mixfreq);
double do_3band(eq_state *es, int sample);
