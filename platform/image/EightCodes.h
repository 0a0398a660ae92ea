#pragma once

// Reading and writing 8 or 4 sample codes at a time as floats, for the CPU
// frame paths (standard range from HDR, joins, layers) on processors with
// AVX2. Callers check processorHasVectors() at run time before calling into
// code built with these.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define RAVELMOSS_EIGHT_CODES_AVX2 __attribute__((target("avx2,fma")))

namespace ravelmoss::image::EightCodes {

RAVELMOSS_EIGHT_CODES_AVX2 inline __m256 eightCodes(const std::uint8_t* p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

RAVELMOSS_EIGHT_CODES_AVX2 inline __m256 eightCodes(const std::uint16_t* p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

RAVELMOSS_EIGHT_CODES_AVX2 inline __m128 fourCodes(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

RAVELMOSS_EIGHT_CODES_AVX2 inline __m128 fourCodes(const std::uint16_t* p)
{
    return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// v × scale + offset rounded to the nearest code, held to 0…255: eight or
// four codes stored at out.
RAVELMOSS_EIGHT_CODES_AVX2 inline void storeCodes(__m256 v, float scale, float offset, std::uint8_t* out)
{
    __m256 q = _mm256_fmadd_ps(v, _mm256_set1_ps(scale), _mm256_set1_ps(offset + 0.5f));
    q = _mm256_min_ps(_mm256_max_ps(q, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i n = _mm256_cvttps_epi32(q);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

RAVELMOSS_EIGHT_CODES_AVX2 inline void storeCodes(__m128 v, float scale, float offset, std::uint8_t* out)
{
    __m128 q = _mm_fmadd_ps(v, _mm_set1_ps(scale), _mm_set1_ps(offset + 0.5f));
    q = _mm_min_ps(_mm_max_ps(q, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i words = _mm_packus_epi32(_mm_cvttps_epi32(q), _mm_setzero_si128());
    const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &bytes, sizeof bytes);
}

// The Cb and Cr codes of four 2×2 blocks from the signal R′G′B′ of their
// eight columns summed over the block's two rows (sum[c] holds channel c):
// each block's mean, its luma from the weights (R, G, B), and its colour
// differences scaled by cbScale and crScale.
RAVELMOSS_EIGHT_CODES_AVX2 inline void storeBlockChroma(const __m256 (&sum)[3], float wr, float wg, float wb,
                                                        float cbScale, float crScale, std::uint8_t* cbOut,
                                                        std::uint8_t* crOut)
{
    // After hadd(a, b): a's column pairs to the low half, b's to the high.
    const __m256i halves = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256 rg = _mm256_permutevar8x32_ps(_mm256_hadd_ps(sum[0], sum[1]), halves);
    const __m256 bb = _mm256_permutevar8x32_ps(_mm256_hadd_ps(sum[2], sum[2]), halves);
    const __m128 quarter = _mm_set1_ps(0.25f);
    const __m128 mr = _mm_mul_ps(_mm256_castps256_ps128(rg), quarter);
    const __m128 mg = _mm_mul_ps(_mm256_extractf128_ps(rg, 1), quarter);
    const __m128 mb = _mm_mul_ps(_mm256_castps256_ps128(bb), quarter);
    const __m128 luma = _mm_fmadd_ps(_mm_set1_ps(wb), mb, _mm_fmadd_ps(_mm_set1_ps(wg), mg, _mm_mul_ps(_mm_set1_ps(wr), mr)));
    storeCodes(_mm_mul_ps(_mm_sub_ps(mb, luma), _mm_set1_ps(cbScale)), 224, 128, cbOut);
    storeCodes(_mm_mul_ps(_mm_sub_ps(mr, luma), _mm_set1_ps(crScale)), 224, 128, crOut);
}

// Whether this processor runs the code above (AVX2 and FMA), asked once.
inline bool processorHasVectors()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

} // namespace ravelmoss::image::EightCodes

#undef RAVELMOSS_EIGHT_CODES_AVX2

#else

namespace ravelmoss::image::EightCodes {

inline bool processorHasVectors() { return false; }

} // namespace ravelmoss::image::EightCodes

#endif
