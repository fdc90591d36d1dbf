/* Compiled integer code: loops, calls, recursion, a switch and memory
 * through pointers. Every routine takes its data as arguments, so the
 * freestanding and the Linux build compute the same thing at the same
 * guest addresses. */
typedef unsigned int u32;
typedef int i32;
typedef unsigned char u8;
typedef unsigned short u16;
typedef short i16;

#define NOINLINE __attribute__((noinline))

NOINLINE u32 p_sum_words(const u32* p, u32 n) {
  u32 s = 0;
  for (u32 i = 0; i < n; ++i) s += p[i] ^ (i << 3);
  return s;
}

NOINLINE void p_fill(u8* p, u32 n, u32 seed) {
  while (n--) {
    seed = seed * 1103515245u + 12345u;
    *p++ = (u8)(seed >> 16);
  }
}

NOINLINE i32 p_fib(i32 n) { return n < 2 ? n : p_fib(n - 1) + p_fib(n - 2); }

NOINLINE u32 p_gcd(u32 a, u32 b) { return b ? p_gcd(b, a % b) : a; }

NOINLINE i32 p_classify(i32 v) {
  switch (v) {
    case 0: return 100;
    case 1: return 7;
    case 2: return -3;
    case 3: return v * 9;
    case 5: return v << 4;
    case 8: return 12345;
    case 13: return -v;
    default: return v / 3;
  }
}

NOINLINE i32 p_switch_sum(i32 lo, i32 hi) {
  i32 s = 0;
  for (i32 v = lo; v <= hi; ++v) s += p_classify(v) ^ v;
  return s;
}

struct rec {
  u16 id;
  i16 delta;
  u8 flags;
  u8 pad;
  u16 pad2;
  i32 total;
};

NOINLINE void p_records(struct rec* r, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    r[i].total += r[i].delta * (i32)r[i].id;
    r[i].flags = (u8)((r[i].flags << 1) | (r[i].total < 0));
    r[i].delta = (i16)(r[i].delta - 300);
  }
}

NOINLINE void p_sort(i32* a, u32 n) {
  for (u32 i = 1; i < n; ++i) {
    i32 v = a[i];
    u32 j = i;
    while (j > 0 && a[j - 1] > v) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = v;
  }
}

NOINLINE unsigned long long p_mul64(u32 a, u32 b, u32 c) {
  unsigned long long x = (unsigned long long)a * b;
  x += c;
  x -= (unsigned long long)b << 7;
  return x ^ (x >> 17);
}

NOINLINE long long p_sub64(long long a, long long b) { return (a - b) + (a < b ? 1 : 0); }

NOINLINE u32 p_bits(u32 x) {
  u32 n = 0;
  while (x) {
    x &= x - 1;
    ++n;
  }
  return n;
}

NOINLINE u32 p_hash(const u8* p, u32 n) {
  u32 h = 2166136261u;
  for (u32 i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

/* A caller with a frame and saved registers: calls, keeps values across them. */
NOINLINE u32 p_calls(u8* buf, u32 n, u32 seed) {
  p_fill(buf, n, seed);
  u32 h = p_hash(buf, n);
  u32 b = p_bits(h);
  i32 f = p_fib((i32)(b & 15));
  return h + (u32)f * 31u + p_gcd(h, 1071u);
}

NOINLINE i32 p_divs(i32 a, i32 b) {
  if (b == 0) return 0;
  return a / b + a % b + (i32)((u32)a / (u32)b);
}
