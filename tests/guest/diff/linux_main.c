// Runs every differential sequence under qemu-ppc and prints the data
// buffer and the saved registers of each as hexadecimal words.
typedef unsigned int u32;

extern void (*const seq_table[])(u32*);
extern const u32 seq_init[];
extern const u32 seq_count;

static u32 block[0x300 / 4];
// A row takes 120 words of 9 characters plus a newline, 1081 bytes, so it fits.
static char line[2048];

static long sysWrite(const char* p, unsigned long n) {
  register long r0 __asm__("r0") = 4;
  register long r3 __asm__("r3") = 1;
  register const char* r4 __asm__("r4") = p;
  register unsigned long r5 __asm__("r5") = n;
  // The kernel may change the argument registers, so they are in-out operands rather than plain
  // inputs.
  __asm__ volatile("sc"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                   :
                   : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr");
  return r3;
}

static char* hex(char* p, u32 v) {
  // Highest digit first, always eight digits and no terminating zero; the caller continues at the
  // returned pointer.
  for (int i = 7; i >= 0; --i) *p++ = "0123456789ABCDEF"[(v >> (4 * i)) & 15];
  return p;
}

void call_seq(u32* block, void (*fn)(u32*));

int main(void) {
  for (u32 i = 0; i < seq_count; ++i) {
    for (u32 k = 0; k < 0x200 / 4; ++k) block[k] = seq_init[i * (0x200 / 4) + k];
    // The block is reused, so without this, words a sequence leaves unwritten would show the
    // previous one's results.
    for (u32 k = 0x200 / 4; k < 0x300 / 4; ++k) block[k] = 0;
    call_seq(block, seq_table[i]);
    char* p = line;
    for (u32 k = 0x100 / 4; k < 0x2E0 / 4; ++k) {
      p = hex(p, block[k]);
      *p++ = ' ';
    }
    *p++ = '\n';
    sysWrite(line, (unsigned long)(p - line));
  }
  return 0;
}
