// The CRC-32 of gzip and zlib (crc32_z), taken with the carry-less
// multiplication of the processor where it has one.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of length bytes at data continued from crc (0 to start), the
// value zlib's crc32_z gives.
uint32_t Crc32(uint32_t crc, const void *data, size_t length);
