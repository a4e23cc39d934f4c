/*
 * A stand-in for one of the project's libraries, left in a current folder.
 * If the dynamic linker or the module loader ever took it instead of the
 * real library, its constructor would leave a marker file there and say so
 * on the standard error stream.
 */
#include <stdio.h>

__attribute__((constructor)) static void orzu_standin_announce(void) {
    FILE* marker = fopen(STANDIN_NAME ".ran", "w");
    if (marker != NULL) {
        fputs("ran\n", marker);
        fclose(marker);
    }
    fprintf(stderr, "stand-in %s ran\n", STANDIN_NAME);
}
