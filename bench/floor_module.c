/* An empty shared object: what loading one module costs a process, for
 * startup_child's floor mode. */
int orzu_floor_module(void);

int orzu_floor_module(void) { return 0; }
