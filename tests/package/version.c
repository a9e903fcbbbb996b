/* The version as a program built against the header sees it: the header's macros, then what
   dravo_version() says. */
#include <dravo.h>
#include <stdio.h>

int main(void) {
    printf("%d.%d.%d %s\n", DRAVO_VERSION_MAJOR, DRAVO_VERSION_MINOR, DRAVO_VERSION_PATCH, dravo_version());
    return 0;
}
