// The integrator's work record: where it keeps the start states and its stage derivatives.
#pragma once

struct Ode3Work {
  double* y;
  double* f0;
  double* f1;
  double* f2;
};
