// Reading the files users hand us: in chunks that grow with the bytes that
// arrive, so a count in a damaged header never makes us allocate ahead of
// what the file holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The system's text for an errno value.
std::string error_text(int error);

// Appends to `out` until it holds `limit` bytes or the file ends. False,
// with the system's reason in `error`, on a read error.
bool read_up_to(std::FILE* f, uint64_t limit, std::vector<uint8_t>& out, std::string& error);
