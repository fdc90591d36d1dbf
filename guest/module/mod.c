/* The test program's module: integer code that reaches the executable, its
 * own data and bss, and calls through a table of its own function pointers. */
extern int m_base(int x);

int mod_counter;
int mod_table[4] = {10, 20, 30, 40};

static int twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x; }
int (*const mod_ops[2])(int) = {twice, thrice};

int mod_apply(int which, int x) { return mod_ops[which & 1](x); }

int mod_call_base(int x) {
  mod_counter += 1;
  return m_base(x) + mod_table[x & 3];
}

int _prolog(void) {
  mod_counter = 100;
  return 7;
}

void _epilog(void) { mod_counter = 0; }

void _unresolved(void) {
  for (;;) {
  }
}
