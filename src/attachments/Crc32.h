#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cvp {

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320). A running value
// that starts at 0 gives the CRC of all bytes fed to it, buffer after buffer;
// a null buffer leaves the value unchanged. Uses carry-less multiplication
// where the CPU has it, zlib otherwise.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t len);

// The CRC of A followed by B from the CRCs of A and B and the length of B.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lenB);

// The ways to compute it, for tests and benchmarks: zlib's tables, folding
// 16 bytes at a time, 64 at a time (AVX-512), 32 at a time (AVX2 with
// VPCLMULQDQ, as on processors that have it without AVX-512).
enum class Crc32Method { Zlib, Pclmul, Vpclmul, Vpclmul256 };
bool Crc32MethodSupported(Crc32Method method);
std::uint32_t Crc32UpdateWith(Crc32Method method, std::uint32_t crc, const void* data, std::size_t len);
std::string_view Crc32MethodName(Crc32Method method);
// The method Crc32Update uses on this machine.
Crc32Method BestCrc32Method();

}  // namespace cvp
