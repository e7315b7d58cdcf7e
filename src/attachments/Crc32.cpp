#include "attachments/Crc32.h"

#include <zlib.h>

#include <algorithm>

namespace cvp {

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t len) {
    if (data == nullptr)
        return crc;
    auto p = static_cast<const Bytef*>(data);
    uLong c = crc;
    while (len > 0) {  // zlib takes 32-bit lengths
        auto n = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
        c = crc32(c, p, n);
        p += n;
        len -= n;
    }
    return static_cast<std::uint32_t>(c);
}

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lenB) {
    return static_cast<std::uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lenB)));
}

}  // namespace cvp
