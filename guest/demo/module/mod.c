/* The demo's module: linked at its load address in the paged window, it
   calls back into the executable and keeps state in its own bss. */
void OSReport(const char* fmt, ...);
void* __fill(void* dst, int byte, unsigned n);
unsigned DemoModuleCallback(unsigned value);

static unsigned s_calls; /* bss */
static unsigned s_table[4] = {3, 1, 4, 1};
static unsigned* const s_tablePtr = s_table; /* an address the linker fixes */
static char s_scratch[16];

static unsigned mix(unsigned v) { return v * 2654435761u; }

unsigned _prolog(unsigned unused, unsigned arena) {
  (void)unused;
  (void)arena;
  ++s_calls;
  unsigned sum = 0;
  for (int i = 0; i < 4; ++i) sum += s_tablePtr[i];
  __fill(s_scratch, 'm', sizeof s_scratch - 1);
  OSReport("module: prolog at %08X, table sum %u, bss calls %u, scratch %s\n", (unsigned)&_prolog, sum, s_calls,
           s_scratch);
  return DemoModuleCallback(mix(sum));
}

void _epilog(void) {}
void _unresolved(void) { OSReport("module: unresolved call\n"); }
