/* Freestanding GameCube-style layout: code from 0x80003100, then data. */
ENTRY(_start)
SECTIONS
{
  . = 0x80003100;
  .text : { *(.text.start) *(.text .text.*) }
  . = ALIGN(32);
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(32);
  .data : { *(.data .data.*) *(.sdata .sdata.*) *(.sdata2 .sdata2.*) }
  . = ALIGN(32);
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) *(.got2) }
}
