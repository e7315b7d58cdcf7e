#pragma once
#include <cstddef>
#include <cstdint>

namespace cvp {

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320). A running value
// that starts at 0 gives the CRC of all bytes fed to it, buffer after buffer;
// a null buffer leaves the value unchanged.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t len);

// The CRC of A followed by B from the CRCs of A and B and the length of B.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lenB);

}  // namespace cvp
