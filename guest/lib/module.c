/* Modules: OSLink for relocatable modules (version 3), a small heap, and
   LoadModule/LoadGameModule as the game's boot code has them. */
#include "os.h"

typedef struct {
  u32 id, next, prev, numSections, sectionInfoOffset, nameOffset, nameSize, version;
  u32 bssSize, relOffset, impOffset, impSize;
  u8 prologSection, epilogSection, unresolvedSection, bssSection;
  u32 prolog, epilog, unresolved, align, bssAlign, fixSize;
} RelHeader;

typedef struct {
  u16 offset;
  u8 type;
  u8 section;
  u32 addend;
} RelEntry;

enum {
  R_PPC_ADDR32 = 1,
  R_PPC_ADDR24 = 2,
  R_PPC_ADDR16 = 3,
  R_PPC_ADDR16_LO = 4,
  R_PPC_ADDR16_HI = 5,
  R_PPC_ADDR16_HA = 6,
  R_PPC_REL24 = 10,
  R_PPC_REL14 = 11,
  R_DOLPHIN_NOP = 201,
  R_DOLPHIN_SECTION = 202,
  R_DOLPHIN_END = 203,
};

/* The heap: one arena, freed from the top. */
#define HEAP_BASE 0x81000000
#define HEAP_END 0x81400000
static u32 s_heapTop = HEAP_BASE;

void* OSAlloc(u32 size) {
  u32 at = (s_heapTop + 31) & ~31u;
  if (size > HEAP_END - at) return 0;
  s_heapTop = at + size;
  return (void*)at;
}

/* Frees the block and everything above it. */
void OSFree(void* p) {
  if ((u32)p >= HEAP_BASE && (u32)p < s_heapTop) s_heapTop = (u32)p;
}

static u32 sectionBase(RelHeader* m, u32 bss, u32 s) {
  u32* info = (u32*)((u32)m + m->sectionInfoOffset);
  if (s == m->bssSection && info[2 * s] == 0) return bss;
  return info[2 * s] & ~1u;
}

static void patch(u32 type, u32 at, u32 value) {
  u16* half = (u16*)at;
  u32* word = (u32*)at;
  switch (type) {
    case R_PPC_ADDR32:
      *word = value;
      break;
    case R_PPC_ADDR24:
      *word = (*word & 0xFC000003) | (value & 0x03FFFFFC);
      break;
    case R_PPC_ADDR16:
    case R_PPC_ADDR16_LO:
      *half = (u16)value;
      break;
    case R_PPC_ADDR16_HI:
      *half = (u16)(value >> 16);
      break;
    case R_PPC_ADDR16_HA:
      *half = (u16)((value + 0x8000) >> 16);
      break;
    case R_PPC_REL24:
      *word = (*word & 0xFC000003) | ((value - at) & 0x03FFFFFC);
      break;
    case R_PPC_REL14:
      *word = (*word & 0xFFFF0003) | ((value - at) & 0xFFFC);
      break;
    default:
      OSPanic("module.c", __LINE__, "relocation type %u at %08X", type, at);
  }
}

/* Links the module at its load address against itself and the executable;
   1 on success. Afterwards the header's offsets are addresses. */
int OSLink(RelHeader* m, void* bss) {
  if (m->version > 3) return 0;
  u32 base = (u32)m;
  u32* info = (u32*)(base + m->sectionInfoOffset);
  for (u32 s = 1; s < m->numSections; ++s) {
    if (info[2 * s] != 0) {
      info[2 * s] += base;
    } else if (info[2 * s + 1] != 0 && s == m->bssSection) {
      __fill(bss, 0, m->bssSize);
    }
  }
  RelEntry* table = 0;
  u32* imp = (u32*)(base + m->impOffset);
  for (u32 k = 0; k < m->impSize / 8; ++k) {
    u32 module = imp[2 * k];
    if (module != 0 && module != m->id) continue;
    u32 at = 0;
    for (table = (RelEntry*)(base + imp[2 * k + 1]); table->type != R_DOLPHIN_END; ++table) {
      at += table->offset;
      if (table->type == R_DOLPHIN_NOP) continue;
      if (table->type == R_DOLPHIN_SECTION) {
        at = sectionBase(m, (u32)bss, table->section);
        continue;
      }
      u32 value = module ? sectionBase(m, (u32)bss, table->section) + table->addend : table->addend;
      patch(table->type, at, value);
    }
  }
  if (m->prologSection) m->prolog += sectionBase(m, (u32)bss, m->prologSection);
  if (m->epilogSection) m->epilog += sectionBase(m, (u32)bss, m->epilogSection);
  if (m->unresolvedSection) m->unresolved += sectionBase(m, (u32)bss, m->unresolvedSection);
  m->fixSize += base; /* the end of the part that stays */
  __flush_range(m, m->fixSize - base);
  return 1;
}

/* Reads the module file into a buffer, copies it to its load address and
   links it there with a bss of its own. The destination, or 0. */
void* LoadModule(const char* path, void* destination, u32 maxSize) {
  DVDFile file;
  if (!DVDOpen(path, &file)) return 0;
  /* A length within 31 of 4 GiB would round to almost nothing. */
  u32 rounded = (file.length + 31) & ~31u;
  if (file.length > maxSize || rounded > maxSize) return 0;
  void* buffer = OSAlloc(rounded);
  if (!buffer) return 0;
  if (DVDReadRaw(buffer, rounded, file.offset) != 0) {
    OSFree(buffer);
    return 0;
  }
  memcpy(destination, buffer, rounded);
  OSFree(buffer);
  /* Without its bss the module would clear memory from address 0. */
  u32 bssSize = ((RelHeader*)destination)->bssSize;
  void* bss = OSAlloc(bssSize);
  if (!bss && bssSize) return 0;
  OSLink(destination, bss);
  return destination;
}

#define MODULE_LOAD 0x7F008000
#define MODULE_MAX 0x7C2000
#define MODULE_FIXED_MAX 0x4A4800

u32 __module_prolog;
u32 __module_base;

/* Runs the module's prolog, through its address in the linked header. */
static u32 runProlog(RelHeader* m) {
  __module_prolog = m->prolog;
  return ((u32(*)(u32, u32))__module_prolog)(0, 0x801F0000);
}

/* The module of the disc's region: the byte after the game code. */
static const char* const s_modulePaths[4] = {"mod/demo.rel", "mod/demo_j.rel", "mod/demo_p.rel", "mod/demo_k.rel"};

u32 LoadGameModule(void) {
  u32 result = 0;
  const char* path = s_modulePaths[0];
  s32 region = *(volatile signed char*)0x80000003;
  switch (region - 'E') {
    case 0:
      path = s_modulePaths[0];
      break;
    case 'J' - 'E':
      path = s_modulePaths[1];
      break;
    case 'P' - 'E':
      path = s_modulePaths[2];
      break;
    case 'K' - 'E':
      path = s_modulePaths[3];
      break;
    default:
      break;
  }
  RelHeader* m = LoadModule(path, (void*)MODULE_LOAD, MODULE_MAX);
  __module_base = (u32)m;
  if (m) {
    u32 fixed = m->fixSize - (u32)m;
    if (fixed > MODULE_FIXED_MAX) {
      OSReport("%s: the module's fixed part is %u bytes, %u more than the %u it may have\n", path, fixed,
               fixed - MODULE_FIXED_MAX, MODULE_FIXED_MAX);
    } else {
      result = runProlog(m);
    }
  }
  return result;
}
