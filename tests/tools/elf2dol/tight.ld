ENTRY(_start)
SECTIONS
{
  .text 0x80003100 : { *(.text) }
  .data : { *(.data) }
  /DISCARD/ : { *(.comment) *(.note*) *(.gnu.attributes) }
}
