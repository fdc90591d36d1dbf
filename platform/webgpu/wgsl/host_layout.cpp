/*
 * Compares the offsets WGSL gave each struct member with those GL would choose, for the buffer
 * variables of a module. layoutBuffers() picks std140 or std430 from the address space and hands
 * the type to Checker, which descends through arrays and nested structs. Padding is stored on the
 * StructDecl in 4-byte words, and glLayoutOf() reads it back, so an inner struct must be laid out
 * before the one that holds it. The first mismatch ends the walk with an error.
 */
#include "host_layout.h"

#include "resolver.h"

namespace wgsl {
namespace {

uint32_t roundUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

struct Checker {
  Error& error;
  bool fail(SourcePos pos, const std::string& msg) {
    error = {pos.line, pos.column, "not supported: " + msg};
    return false;
  }

  bool checkType(const Type* t, int std, SourcePos pos) {
    if (t->kind == TK::Mat) {
      // Columns are equally spaced, so comparing total sizes also compares strides: a mat2x2 of
      // f32 takes 16 bytes in WGSL but 2 * 16 = 32 under std140, and is refused there.
      GlLayout col = glLayoutOf(t, std);
      if (col.size != layoutOf(t).size)
        return fail(pos, typeName(t) + " in a " + (std == 140 ? "uniform" : "storage") +
                             " buffer (GL's column stride differs from WGSL's)");
      return true;
    }
    if (t->kind == TK::Array) {
      if (!checkType(t->elem, std, pos)) return false;
      Layout w = layoutOf(t->elem);
      uint32_t wStride = roundUp(w.size, w.align);
      GlLayout g = glLayoutOf(t, std);
      GlLayout ge = glLayoutOf(t->elem, std);
      // Under std140, g.align is at least 16, so f32 elements get a stride of 16 against WGSL's 4
      // and are refused; vec3 elements (size 12, align 16) give 16 on both sides.
      uint32_t gStride = roundUp(ge.size, g.align);
      if (wStride != gStride)
        return fail(pos, "array stride " + std::to_string(wStride) + " of " + typeName(t) + " in a " +
                             (std == 140 ? "uniform" : "storage") + " buffer (GL's std" + std::to_string(std) +
                             " stride is " + std::to_string(gStride) + ")");
      return true;
    }
    if (t->kind == TK::Struct) return layoutStruct(t->st, std);
    return true;
  }

  bool layoutStruct(StructDecl* s, int std) {
    std::vector<uint32_t> pads(s->members.size(), 0);
    uint32_t off = 0, align = 4;
    for (size_t i = 0; i < s->members.size(); ++i) {
      StructMember& m = s->members[i];
      // Must precede glLayoutOf(): for a nested struct it stores the padding that the size
      // computed next depends on.
      if (!checkType(m.type, std, m.pos)) return false;
      GlLayout g = glLayoutOf(m.type, std);
      align = std::max(align, g.align);
      uint32_t at = roundUp(off, g.align);
      if (at > m.offset || m.offset % g.align != 0)
        return fail(m.pos, "member '" + std::string(m.name) + "' of " + std::string(s->name) + " at offset " +
                               std::to_string(m.offset) + " (GL's std" + std::to_string(std) + " puts it at " +
                               std::to_string(at) + ")");
      // Counted from the end of the previous member, not from GL's aligned position. A vec2 at
      // offset 16 after an f32 has off = 4 and at = 8, and needs (16 - 4) / 4 = 3 words. When GL's
      // own alignment already lands on the offset, no words are added.
      pads[i] = at == m.offset ? 0 : (m.offset - off) / 4;
      off = m.offset + g.size;
    }
    if (std == 140) align = roundUp(align, 16);
    uint32_t after = roundUp(off, align) < s->size ? (s->size - off) / 4 : 0;
    // A struct has room for one set of padding, so a second visit, perhaps under the other
    // standard, must arrive at the same numbers. A hostLayout of 0 means no earlier visit.
    if (s->hostLayout != 0 && (s->padBefore != pads || s->padAfter != after))
      return fail(s->pos,
                  "struct " + std::string(s->name) + " in both uniform and storage buffers with different GL layouts");
    s->padBefore = pads;
    s->padAfter = after;
    s->hostLayout = std;
    return true;
  }
};

}  // namespace

GlLayout glLayoutOf(const Type* t, int std) {
  switch (t->kind) {
    case TK::Vec:
      return {t->n == 2 ? 8u : 16u, 4 * t->n};
    case TK::Mat: {
      uint32_t colAlign = t->rows == 2 ? 8 : 16;
      if (std == 140) colAlign = 16;
      return {colAlign, t->n * colAlign};
    }
    case TK::Array: {
      GlLayout e = glLayoutOf(t->elem, std);
      uint32_t a = std == 140 ? roundUp(e.align, 16) : e.align;
      uint32_t stride = roundUp(e.size, a);
      // A count of 0 is sized as one element.
      return {a, stride * (t->n ? t->n : 1)};
    }
    case TK::Struct: {
      StructDecl* s = t->st;
      uint32_t off = 0, align = 4;
      for (size_t i = 0; i < s->members.size(); ++i) {
        GlLayout g = glLayoutOf(s->members[i].type, std);
        align = std::max(align, g.align);
        // A struct not laid out yet has no padding entries and is measured as if none were needed.
        uint32_t pad = i < s->padBefore.size() ? s->padBefore[i] * 4 : 0;
        off = roundUp(off + pad, g.align) + g.size;
      }
      off += s->padAfter * 4;
      if (std == 140) align = roundUp(align, 16);
      return {align, roundUp(off, align)};
    }
    default:
      return {4, 4};
  }
}

bool layoutBuffers(Module& module, Error& error) {
  Checker c{error};
  for (auto& d : module.decls) {
    if (d->kind != DK::Var) continue;
    int std = d->space == Space::Storage ? 430 : (d->space == Space::Uniform || d->space == Space::Immediate) ? 140 : 0;
    if (!std) continue;
    if (d->type->kind == TK::Struct) {
      if (!c.layoutStruct(d->type->st, std)) return false;
    } else if (!c.checkType(d->type, std, d->pos)) {
      return false;
    }
  }
  return true;
}

}  // namespace wgsl
