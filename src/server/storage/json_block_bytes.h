// The bytes of one 64-byte block of a document, as the JSON check asks about
// them: which bytes equal a given one, lie in a range, and so on, each answer a
// 64-bit mask with bit i for byte i. One type per way of reading them: the
// portable one for any CPU, and SSE2 (every x86-64), AVX2 and AVX-512 ones. The
// vector types' members carry their instruction set as a target attribute, so
// one build holds them all; json_check.cc picks one when the program runs.
#pragma once

#include <cstdint>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorbelune::json {

using Byte = unsigned char;
inline constexpr int blockSize = 64;

// Bit i set when an odd number of bits at or below i are set: which bytes lie
// between an opening and a closing mark. Each type below gives it, with the
// carry-less multiplication (by all ones) where its CPUs have one.
inline std::uint64_t prefixXorByShifts(std::uint64_t bits) {
  for (int shift = 1; shift < blockSize; shift *= 2) bits ^= bits << shift;
  return bits;
}

class PortableBytes {
 public:
  explicit PortableBytes(const Byte* block) : block_(block) {}

  static std::uint64_t prefixXor(std::uint64_t bits) { return prefixXorByShifts(bits); }

  std::uint64_t anyOf(std::string_view set) const {
    return where([set](Byte b) { return set.find(static_cast<char>(b)) != std::string_view::npos; });
  }
  std::uint64_t below(Byte limit) const {
    return where([limit](Byte b) { return b < limit; });
  }
  std::uint64_t within(Byte low, Byte high) const {
    return where([low, high](Byte b) { return b >= low && b <= high; });
  }
  // Bytes that equal `lower` once bit 0x20 is set: a letter in either case, or
  // '[' and '{', ']' and '}'.
  std::uint64_t folded(Byte lower) const {
    return where([lower](Byte b) { return (b | 0x20) == lower; });
  }

 private:
  template <typename Test>
  std::uint64_t where(Test test) const {
    std::uint64_t bits = 0;
    for (int i = 0; i < blockSize; ++i) bits |= std::uint64_t{test(block_[i])} << i;
    return bits;
  }

  const Byte* block_;
};

#if defined(__x86_64__)

// Multiplying by all ones without carries XORs each bit into every place above.
[[gnu::target("pclmul")]] inline std::uint64_t carrylessPrefixXor(std::uint64_t bits) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

class Sse2Bytes {
 public:
  explicit Sse2Bytes(const Byte* block) {
    for (int i = 0; i < parts; ++i) part_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
  }

  // Some CPUs with SSE2 lack the carry-less multiplication.
  static std::uint64_t prefixXor(std::uint64_t bits) { return prefixXorByShifts(bits); }

  std::uint64_t anyOf(std::string_view set) const {
    return where([set](__m128i bytes) {
      __m128i found = _mm_setzero_si128();
      for (const char c : set) found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
      return found;
    });
  }
  std::uint64_t below(Byte limit) const {
    return where([limit](__m128i bytes) {
      return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(limit - 1))), bytes);
    });
  }
  std::uint64_t within(Byte low, Byte high) const {
    return where([low, high](__m128i bytes) {
      const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
      return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(high - low))), offset);
    });
  }
  std::uint64_t folded(Byte lower) const {
    return where([lower](__m128i bytes) {
      return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(lower)));
    });
  }

 private:
  static constexpr int parts = blockSize / 16;

  template <typename Test>
  std::uint64_t where(Test test) const {
    std::uint64_t bits = 0;
    for (int i = 0; i < parts; ++i) {
      bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(test(part_[i])))} << (16 * i);
    }
    return bits;
  }

  __m128i part_[parts];
};

// Each member is its own function with the AVX2 target: the scanner that uses
// this type is compiled with that target too and takes them all inline (it is
// marked `flatten`), so no call is left in the loop.
class Avx2Bytes {
 public:
  [[gnu::target("avx2")]] explicit Avx2Bytes(const Byte* block)
      : low_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block))),
        high_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32))) {}

  // json_check.cc picks this type only where the CPU has PCLMULQDQ too.
  [[gnu::target("pclmul")]] static std::uint64_t prefixXor(std::uint64_t bits) { return carrylessPrefixXor(bits); }

  [[gnu::target("avx2")]] std::uint64_t anyOf(std::string_view set) const {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (const char c : set) {
      const __m256i wanted = _mm256_set1_epi8(c);
      low = _mm256_or_si256(low, _mm256_cmpeq_epi8(low_, wanted));
      high = _mm256_or_si256(high, _mm256_cmpeq_epi8(high_, wanted));
    }
    return bits(low, high);
  }
  [[gnu::target("avx2")]] std::uint64_t below(Byte limit) const {
    const __m256i last = _mm256_set1_epi8(static_cast<char>(limit - 1));
    return bits(_mm256_cmpeq_epi8(_mm256_min_epu8(low_, last), low_),
                _mm256_cmpeq_epi8(_mm256_min_epu8(high_, last), high_));
  }
  [[gnu::target("avx2")]] std::uint64_t within(Byte low, Byte high) const {
    const __m256i base = _mm256_set1_epi8(static_cast<char>(low));
    const __m256i span = _mm256_set1_epi8(static_cast<char>(high - low));
    const __m256i lowOffset = _mm256_sub_epi8(low_, base);
    const __m256i highOffset = _mm256_sub_epi8(high_, base);
    return bits(_mm256_cmpeq_epi8(_mm256_min_epu8(lowOffset, span), lowOffset),
                _mm256_cmpeq_epi8(_mm256_min_epu8(highOffset, span), highOffset));
  }
  [[gnu::target("avx2")]] std::uint64_t folded(Byte lower) const {
    const __m256i bit = _mm256_set1_epi8(0x20);
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(lower));
    return bits(_mm256_cmpeq_epi8(_mm256_or_si256(low_, bit), wanted),
                _mm256_cmpeq_epi8(_mm256_or_si256(high_, bit), wanted));
  }

 private:
  [[gnu::target("avx2")]] static std::uint64_t bits(__m256i low, __m256i high) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }

  __m256i low_;
  __m256i high_;
};

// A whole block in one register, and each comparison straight into a mask.
class Avx512Bytes {
 public:
  [[gnu::target("avx512f,avx512bw")]] explicit Avx512Bytes(const Byte* block) : bytes_(_mm512_loadu_si512(block)) {}

  [[gnu::target("pclmul")]] static std::uint64_t prefixXor(std::uint64_t bits) { return carrylessPrefixXor(bits); }

  [[gnu::target("avx512f,avx512bw")]] std::uint64_t anyOf(std::string_view set) const {
    std::uint64_t bits = 0;
    for (const char c : set) bits |= _mm512_cmpeq_epi8_mask(bytes_, _mm512_set1_epi8(c));
    return bits;
  }
  [[gnu::target("avx512f,avx512bw")]] std::uint64_t below(Byte limit) const {
    return _mm512_cmplt_epu8_mask(bytes_, _mm512_set1_epi8(static_cast<char>(limit)));
  }
  [[gnu::target("avx512f,avx512bw")]] std::uint64_t within(Byte low, Byte high) const {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes_, _mm512_set1_epi8(static_cast<char>(low))),
                                  _mm512_set1_epi8(static_cast<char>(high - low)));
  }
  [[gnu::target("avx512f,avx512bw")]] std::uint64_t folded(Byte lower) const {
    return _mm512_cmpeq_epi8_mask(_mm512_or_si512(bytes_, _mm512_set1_epi8(0x20)),
                                  _mm512_set1_epi8(static_cast<char>(lower)));
  }

 private:
  __m512i bytes_;
};

#endif

}  // namespace vorbelune::json
