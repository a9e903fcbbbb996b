/* The intro's dravo.exe in one section: code, constants, data and the import tables share .text,
   so that the file pads once to its 512-byte alignment, not once per section; .bss follows and
   takes no room in the file. No unwind tables: nothing in the intro throws, and without .pdata
   keeping them the C library's unused maths routines fall to --gc-sections. */
SECTIONS
{
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
    *(.data) *(.data2) *(SORT(.data$*))
    /* The import tables, in the order of the linker's own script. Without an output section
       named .idata the linker finds the import directory and the import address table through
       these symbols, which it reads as addresses relative to the image. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    __IAT_start__ = .;
    SORT(*)(.idata$5)
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(COMMON)
  }
  /DISCARD/ :
  {
    *(.pdata*) *(.xdata*) *(.eh_frame*) *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
