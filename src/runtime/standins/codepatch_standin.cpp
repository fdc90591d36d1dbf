// Until the code-change check exists, nothing watches the instruction cache.
#include "runtime/codepatch.h"
#include "runtime/standins/record.h"

namespace rt {

u8 g_codeWatch = 0;

namespace codepatch {
void touched(u32, u32) {}
void retrace() { standin::record("codepatch::retrace"); }
}  // namespace codepatch

}  // namespace rt
