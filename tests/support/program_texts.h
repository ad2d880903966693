// What the program prints on standard output around a run, as the tests of its runs expect it.
#pragma once

#include <string>

inline const std::string kStarting = "\n** starting the model **\n";
inline const std::string kForever = "\n**May run forever. Model stop time set to infinity.**\n";
inline const std::string kCreated = "** created tavrin.kav **\n\n";
