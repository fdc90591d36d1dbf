ENTRY(_start)
SECTIONS { . = 0x80003100; .text : { *(.text) } }
