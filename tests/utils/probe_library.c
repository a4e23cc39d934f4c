/* A loadable probe that reports which copy of it was loaded. */
const char* orzu_utils_probe_origin(void);

const char* orzu_utils_probe_origin(void) { return PROBE_ORIGIN; }
