/* Runs the guest's copy loop on a buffer and prints what it left. Built
   freestanding (no target C library):
   memcpy_ref DST_OFF SRC_OFF N SO -> registers (pointers as offsets into the
   buffer) and the buffer's bytes, in hexadecimal. */
typedef unsigned int u32;
typedef unsigned char u8;

void probe(u8* dst, const u8* src, u32 n, u32* out, u32 xer);

static long sys(long nr, long a, long b, long c) {
  register long r0 __asm__("r0") = nr;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5) : : "memory", "cr0", "r6", "r7", "r8", "r9",
                   "r10", "r11", "r12", "ctr");
  return r3;
}

static char line[512];
static int len;

static void hex(u32 v, int digits) {
  for (int i = digits - 1; i >= 0; --i) line[len++] = "0123456789ABCDEF"[(v >> (4 * i)) & 15];
}

static int num(const char* s) {
  int neg = *s == '-', v = 0;
  if (neg) ++s;
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  return neg ? -v : v;
}

int main(int argc, char** argv) {
  static u8 buf[96];
  u32 out[7];
  if (argc != 5) return 2;
  for (int i = 0; i < 96; ++i) buf[i] = (u8)(i * 7 + 3);
  u8* base = buf + 16;
  probe(base + num(argv[1]), base + num(argv[2]), (u32)num(argv[3]), out, num(argv[4]) ? 0x80000000u : 0);
  u32 b = (u32)base;
  u32 fields[7] = {out[0], out[1] - b, out[2] - b, out[3], out[4] - b, out[5] >> 28, (out[6] >> 29) & 1};
  for (int i = 0; i < 7; ++i) {
    hex(fields[i], 8);
    line[len++] = ' ';
  }
  for (int i = 0; i < 96; ++i) hex(buf[i], 2);
  line[len++] = '\n';
  sys(4, 1, (long)line, len);
  return 0;
}

/* The process entry: argc and argv sit on the initial stack. */
__asm__(".globl _start\n"
        "_start:\n"
        "  lwz 3, 0(1)\n"
        "  addi 4, 1, 4\n"
        "  clrrwi 1, 1, 4\n"
        "  stwu 1, -16(1)\n"
        "  bl main\n"
        "  li 0, 1\n"
        "  sc\n");
