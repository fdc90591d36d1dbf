# Code that ends off a 32-byte boundary with data right after it: the DOL's
# padding must not run into the data.
        .text
        .globl _start
_start: li r3, 1
        blr
        .long 0
        .data
value:  .long 0x12345678
