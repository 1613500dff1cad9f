// Writes a picture as a PNG file (8-bit RGB, uncompressed deflate blocks), so that
// a Win32 test program can save screenshots without an image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `rgb` holds height rows of width pixels, 3 bytes each (red, green, blue), top
// row first. False when the file cannot be written.
bool WritePngFile(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
