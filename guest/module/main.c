/* The executable of the module test program: a helper the module calls,
 * and a switch that GCC compiles to a jump table (offsets from the table). */

int m_base(int x) { return 3 * x + 1; }

int sw_gcc(int x, int y) {
  switch (x) {
    case 0:
      return y + 1;
    case 1:
      return y * 3;
    case 2:
      return y - 7;
    case 3:
      return y ^ 0x55;
    case 4:
      return y << 2;
    case 5:
      return 99;
    case 7:
      return y >> 1;
    default:
      return -1;
  }
}

/* Another entry, for tables patched to point outside sw_gcc. */
int sw_other(int x, int y) {
  volatile int k = 1000;
  return k + x + y;
}
