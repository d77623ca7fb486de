/* Instruction-rich code for the decoder's objdump comparison, built at test time by the mingw-w64
   compilers for x86-64 and i686 with SSE4.2/AVX2, AVX-512 and later instruction sets: float and
   double math, loops the compiler vectorizes, copies and string scans, a switch table, 64-bit
   integer arithmetic, x87 long double, and intrinsics of each enabled set. Inputs come from the
   command line so that nothing folds away; the program is never run. */
#include <immintrin.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A power of two, so "& (N - 1)" in main and in the gather indices keeps every index within
   0..1023 of these arrays. */
#define N 1024

static float fa[N], fb[N], fc[N];
static double da[N], db[N];
static int32_t ia[N], ib[N];
static uint8_t bytes[N];
static int16_t sa[N];
static int64_t la[N];

/* noinline keeps each function as its own body in .text. __restrict lets the compiler vectorize
   the loop without checking whether the arrays overlap. */
__attribute__((noinline)) void Saxpy(float* __restrict y, const float* __restrict x, float a, int n) {
  for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

__attribute__((noinline)) double Dot(const double* a, const double* b, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

__attribute__((noinline)) int32_t SumMax(const int32_t* a, int n, int32_t* max) {
  /* Starting at INT32_MIN lets any element become the maximum. With n <= 0, the function returns 0
     and stores INT32_MIN. */
  int32_t s = 0, m = INT32_MIN;
  for (int i = 0; i < n; ++i) {
    s += a[i];
    m = a[i] > m ? a[i] : m;
  }
  *max = m;
  return s;
}

__attribute__((noinline)) void Histogram(const uint8_t* p, int n, uint32_t* h) {
  /* h needs 256 counters because p[i] ranges over 0..255. main passes hist[256]. */
  for (int i = 0; i < n; ++i) h[p[i]]++;
}

__attribute__((noinline)) void CopyBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

__attribute__((noinline)) void Widen(int32_t* __restrict d, const int16_t* __restrict s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i] * 3 + 1;
}

__attribute__((noinline)) void Convert(float* __restrict d, const int32_t* __restrict s, int n) {
  for (int i = 0; i < n; ++i) d[i] = (float)s[i] * 0.5f;
}

__attribute__((noinline)) void Blend(float* __restrict d, const float* __restrict a, const float* __restrict b, int n) {
  for (int i = 0; i < n; ++i) d[i] = a[i] < b[i] ? sqrtf(a[i]) : b[i] - a[i];
}

__attribute__((noinline)) size_t Length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

__attribute__((noinline)) int Compare(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

__attribute__((noinline)) int Classify(int c, int x) {
  /* Twelve dense cases, 0 to 11, and a default of 0 for any other value, negatives included. */
  switch (c) {
    case 0: return x + 1;
    case 1: return x * 7;
    case 2: return x >> 3;
    case 3: return x / 13;
    case 4: return x % 10;
    case 5: return -x;
    case 6: return x ^ 0x5A5A;
    case 7: return x << 4;
    case 8: return (x & 0xFF) | 0x100;
    case 9: return x - 1000;
    case 10: return x * x;
    case 11: return ~x;
    default: return 0;
  }
}

__attribute__((noinline)) uint64_t Mix(uint64_t a, uint64_t b, unsigned s) {
  /* A rotate left by s mod 64. With s = 0, both shifts are 0 and r = a, so neither shift reaches
     64. With s = 8, r = a << 8 | a >> 56. */
  uint64_t r = (a << (s & 63)) | (a >> ((64 - s) & 63));
  r ^= b * 0x9E3779B97F4A7C15ull;
  /* b | 1 and a | 1 are never zero, and the ctz and clz builtins are undefined for zero. */
  r += (uint64_t)__builtin_popcountll(a) + (uint64_t)__builtin_ctzll(b | 1) + (uint64_t)__builtin_clzll(a | 1);
  /* b | 1 also keeps the divisor nonzero. */
  return r / (b | 1) + r % 7;
}

__attribute__((noinline)) int64_t Accumulate(const int64_t* p, int n) {
  int64_t s = 0;
  for (int i = 0; i < n; ++i) s += p[i] > 0 ? p[i] : -p[i];
  return s;
}

__attribute__((noinline)) long double Extended(long double x, int n) {
  long double s = 1;
  /* long double keeps this loop in x87 arithmetic under mingw-w64. */
  for (int i = 1; i <= n; ++i) s = s * x / i + (long double)i;
  return s;
}

__attribute__((noinline)) double Trig(double x) {
  return sin(x) * cos(x) + floor(x * 3.5) + fabs(x - 2) + fmin(x, 1.0) + (double)(int64_t)x;
}

struct Big {
  /* 40 ints, which is 160 bytes, copied as a whole by CopyStruct. */
  int v[40];
};

__attribute__((noinline)) void CopyStruct(struct Big* d, const struct Big* s) { *d = *s; }

__attribute__((noinline)) void Fill(char* p, int c, size_t n) { memset(p, c, n); }

#if defined(__SSE4_2__)
__attribute__((noinline)) int StringIndex(const char* a, const char* b) {
  __m128i x = _mm_loadu_si128((const __m128i*)a), y = _mm_loadu_si128((const __m128i*)b);
  return _mm_cmpistri(x, y, _SIDD_CMP_EQUAL_EACH | _SIDD_NEGATIVE_POLARITY) +
         (int)_mm_crc32_u32(7, (unsigned)a[0]) + _mm_extract_epi32(_mm_max_epi32(x, y), 2);
}
#endif

#if defined(__AVX2__)
__attribute__((noinline)) float Avx2Work(const float* p, const int32_t* idx, int n) {
  __m256 acc = _mm256_setzero_ps();
  __m256i mask = _mm256_set1_epi32(N - 1);
  /* Only full groups of 8 are processed. With n < 8 the loop does not run, and the result is 0. */
  for (int i = 0; i + 8 <= n; i += 8) {
    __m256i j = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(idx + i)), mask);
    __m256 g = _mm256_i32gather_ps(p, j, 4);
#if defined(__FMA__)
    acc = _mm256_fmadd_ps(g, _mm256_permutevar8x32_ps(g, j), acc);
#else
    /* Without FMA, the fused multiply-add is split into a multiply and an add. */
    acc = _mm256_add_ps(_mm256_mul_ps(g, _mm256_permutevar8x32_ps(g, j)), acc);
#endif
    acc = _mm256_blendv_ps(acc, _mm256_min_ps(acc, g), _mm256_cmp_ps(acc, g, _CMP_GT_OQ));
  }
  __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  /* After the two 128-bit halves are added, the shuffle swaps the 64-bit halves so that hadd can
     combine the remaining lanes. */
  h = _mm_hadd_ps(h, _mm_shuffle_ps(h, h, 0x4E));
  return _mm_cvtss_f32(h);
}
#endif

#if defined(__AVX512F__)
__attribute__((noinline)) double Avx512Work(double* d, const double* s, const int32_t* idx, int n) {
  __m512d acc = _mm512_setzero_pd();
  for (int i = 0; i + 8 <= n; i += 8) {
    __m512d v = _mm512_loadu_pd(s + i);
    /* k selects the lanes where v is below acc. Those lanes are added, and k also drives the
       compressing store below. */
    __mmask8 k = _mm512_cmp_pd_mask(v, acc, _CMP_LT_OS);
    acc = _mm512_mask_add_pd(acc, k, acc, v);
    /* An add with an explicit rounding mode and suppressed exceptions, which is the
       embedded-rounding form of EVEX. */
    acc = _mm512_add_round_pd(acc, _mm512_set1_pd(s[0]), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512i j = _mm512_and_si512(_mm512_castsi256_si512(_mm256_loadu_si256((const __m256i*)(idx + i))),
                                 _mm512_set1_epi32(N - 1));
    __m512d g = _mm512_i32gather_pd(_mm512_castsi512_si256(j), s, 8);
    /* XOR with 0x55 inverts alternate lanes of k, so the zeroing FMA writes a different set of
       lanes. */
    acc = _mm512_maskz_fmadd_pd((__mmask8)(k ^ 0x55), g, v, acc);
    /* Only lanes set in k are stored, packed together from d + i onward. */
    _mm512_mask_compressstoreu_pd(d + i, k, acc);
    __m512i t = _mm512_ternarylogic_epi64(_mm512_castpd_si512(v), j, _mm512_castpd_si512(g), 0x96);
    acc = _mm512_add_pd(acc, _mm512_castsi512_pd(_mm512_permutexvar_epi64(t, t)));
  }
  return _mm512_reduce_add_pd(acc);
}
#endif

#if defined(__AVX512BW__) && defined(__AVX512VL__)
__attribute__((noinline)) int Avx512BwWork(const uint8_t* p, const int16_t* w, int n) {
  __m256i acc = _mm256_setzero_si256();
  int hits = 0;
  for (int i = 0; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256((const __m256i*)(p + i));
    __mmask32 k = _mm256_cmpgt_epu8_mask(v, _mm256_set1_epi8(0x40));
    hits += __builtin_popcount(k);
    acc = _mm256_mask_adds_epu8(acc, k, acc, v);
    __m512i x = _mm512_loadu_si512(w + i);
    /* madd multiplies pairs of 16-bit words and sums them into 32-bit lanes, and the conversion
       narrows those lanes back to 16 bits. */
    acc = _mm256_add_epi16(acc, _mm512_cvtepi32_epi16(_mm512_madd_epi16(x, x)));
  }
  return hits + _mm256_extract_epi32(acc, 3);
}
#endif

#if defined(__AVX512FP16__)
__attribute__((noinline)) float Fp16Work(const _Float16* p, int n) {
  __m512h acc = _mm512_setzero_ph();
  /* Only full groups of 32 halves are processed. main passes sa reinterpreted as halves. */
  for (int i = 0; i + 32 <= n; i += 32) acc = _mm512_fmadd_ph(_mm512_loadu_ph(p + i), acc, acc);
  return (float)_mm512_reduce_add_ph(acc);
}
#endif

#if defined(__BMI2__)
__attribute__((noinline)) uint32_t BitWork(uint32_t a, uint32_t b) {
  return _pdep_u32(a, b) ^ _pext_u32(b, a) ^ _bzhi_u32(a, b & 31) ^ _andn_u32(a, b) ^ _blsr_u32(a) ^
         __builtin_ia32_lzcnt_u32(b);
}
#endif

int main(int argc, char** argv) {
  /* With no argument n is N. Otherwise atoi's value is masked, so "2000" gives 976 and "-1" gives
     1023. */
  const int n = argc > 1 ? atoi(argv[1]) & (N - 1) : N;
  /* All N elements are filled, whatever n is, so the kernels read initialized data. */
  for (int i = 0; i < N; ++i) {
    fa[i] = (float)i * 0.25f;
    fb[i] = (float)(N - i);
    da[i] = i * 1.5;
    db[i] = 2.0 / (i + 1);
    ia[i] = i * 37 - 500;
    sa[i] = (int16_t)(i * 11);
    bytes[i] = (uint8_t)(i * 7);
    la[i] = (int64_t)i * -123456789;
  }
  /* The counters start at zero because Histogram only increments them. */
  uint32_t hist[256] = {0};
  int32_t max;
  Saxpy(fa, fb, 1.5f, n);
  double r = Dot(da, db, n) + Trig(da[3]) + (double)Extended((long double)argc, n);
  r += SumMax(ia, n, &max) + max;
  Histogram(bytes, n, hist);
  /* Copies n bytes of fa, which holds 4096 bytes, so any n up to 1023 stays inside it. */
  CopyBytes(bytes, (const uint8_t*)fa, (size_t)n);
  Widen(ib, sa, n);
  Convert(fc, ib, n);
  Blend(fc, fa, fb, n);
  /* b1 holds argc in v[0] and zeros elsewhere. b2 is set only by CopyStruct. */
  struct Big b1 = {{argc}}, b2;
  CopyStruct(&b2, &b1);
  Fill((char*)sa, argc, (size_t)n);
  r += Classify(argc, n) + (double)Mix((uint64_t)n, (uint64_t)argc, (unsigned)n) + (double)Accumulate(la, n);
  /* argv[2] exists only when argc > 2. */
  if (argc > 2) r += (double)Length(argv[2]) + Compare(argv[1], argv[2]);
#if defined(__SSE4_2__)
  if (argc > 2) r += StringIndex(argv[1], argv[2]);
#endif
#if defined(__AVX2__)
  r += Avx2Work(fa, ia, n);
#endif
#if defined(__AVX512F__)
  r += Avx512Work(da, db, ia, n);
#endif
#if defined(__AVX512BW__) && defined(__AVX512VL__)
  r += Avx512BwWork(bytes, sa, n);
#endif
#if defined(__AVX512FP16__)
  r += Fp16Work((const _Float16*)sa, n);
#endif
#if defined(__BMI2__)
  r += BitWork((uint32_t)n, (uint32_t)argc);
#endif
  /* Printing values derived from the kernels' results, outputs and copies keeps that work from
     being discarded as unused. */
  printf("%g %u %d %d\n", r, hist[3], b2.v[0], (int)fc[5]);
  return 0;
}
