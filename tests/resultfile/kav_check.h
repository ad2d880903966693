// Decoding written results files with the reader, and the checks every test wants of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/kav_decoded.h"

// Decodes bytes, failing the test on any reader error, and checks that every matrix tag's
// count reaches exactly to the next element (or to the end of the enclosing one).
KavFile DecodeChecked(const std::vector<uint8_t>& bytes);
KavFile ReadChecked(const std::string& path);

std::vector<double> Values(const KavData& data);
const KavMatrix* Variable(const KavFile& file, const std::string& name);
