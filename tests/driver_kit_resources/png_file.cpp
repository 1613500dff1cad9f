// PNG files of the screenshots: signature, header, one image data chunk whose
// zlib stream carries the rows in stored (uncompressed) deflate blocks, end.
#include "png_file.h"

#include <cstdio>

namespace {

// CRC-32 computed bit by bit, lowest bit first. The inversions at start and end let an earlier
// result be passed as `crc` to carry on over further data.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied only when that bit is set.
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the data alone, while the checksum covers type and data; hence `start` lies
// behind the length.
void PutChunk(std::vector<uint8_t>& file, const char type[4], const std::vector<uint8_t>& data)
{
    PutBigEndian(file, static_cast<uint32_t>(data.size()));
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBigEndian(file, Crc32(file.data() + start, file.size() - start));
}

}  // namespace

bool WritePngFile(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
        return false;
    // Each row starts with filter type 0 (none).
    std::vector<uint8_t> raw;
    raw.reserve((width * 3 + 1) * static_cast<size_t>(height));
    for (uint32_t y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + static_cast<size_t>(y) * width * 3,
                   rgb.begin() + static_cast<size_t>(y + 1) * width * 3);
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    // Adler-32 of the uncompressed rows, filter bytes included. A single byte 5 gives a = 6 and b
    // = 6, stored as 0x00060006.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length has 16 bits, so 150000 bytes go out as 65535, 65535 and 18930. The
    // test for 0 gives empty data its one, final block.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        size_t piece = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + piece == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<uint8_t>(piece));
        zlib.push_back(static_cast<uint8_t>(piece >> 8));
        // The length is repeated inverted, low byte first like the length itself.
        zlib.push_back(static_cast<uint8_t>(~piece));
        zlib.push_back(static_cast<uint8_t>(~piece >> 8));
        zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + piece);
        at += piece;
        if (last)
            break;
    }
    PutBigEndian(zlib, (b << 16) | a);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", zlib);
    PutChunk(file, "IEND", {});
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
    // Closing comes first so that it happens even after a short write; its own failure counts too,
    // as buffered data may be written only then.
    return fclose(out) == 0 && written;
}
