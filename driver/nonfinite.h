// Plus and minus infinity and NaN in double and single precision, built from their bit patterns.
#pragma once

#include <cstdint>

// The runtime's support for equations that need these values, set up at every start. This
// model's equations need none of them, so only the tests read them; they stay all the same.
extern double infValue;
extern double minusInfValue;
extern double nanValue;
extern float infValueF;
extern float minusInfValueF;
extern float nanValueF;

// The program's real type is double.
inline constexpr int32_t kRealTypeSize = 8;

// Sets the six values up for a real type of realSize bytes (8: double, 4: single).
void rt_SetupNonFinite(int32_t realSize);

bool rt_IsInfinite(double value);
bool rt_IsInfiniteF(float value);
bool rt_IsNotANumber(double value);
bool rt_IsNotANumberF(float value);
