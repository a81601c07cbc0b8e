/* The name index GCC writes beside split debug information only speeds up
   a debugger's first look-up; without it a program is half the size. */
SECTIONS { /DISCARD/ : { *(.debug_gnu_pubnames) *(.debug_gnu_pubtypes) } } INSERT AFTER .comment;
