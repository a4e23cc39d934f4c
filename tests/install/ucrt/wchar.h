/* What orzu.h takes from <wchar.h> on Windows, for a collector built with
 * clang's Microsoft target without that runtime's headers: wchar_t, which
 * <stddef.h> (clang's own) defines. */
#include <stddef.h>
