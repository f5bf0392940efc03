/* The sanitizers' defaults of every program of the sanitizer build, linked
 * into each (the runtime reads them from the program itself).
 *
 * intercept_tls_get_addr=0: with it on, the runtime notes each module's
 * thread-local block at the module's first __tls_get_addr in a thread, and
 * LeakSanitizer's tracer scans the noted ranges at the exit. This glibc
 * allocates those blocks with malloc and keeps no header before them, but
 * the runtime of g++ 12 still reads one when a block starts 16 bytes past a
 * 4 KiB boundary, as an allocator chunk often does: it takes the chunk's own
 * header for the block's start and size, and the tracer then walks a range
 * that is not mapped ("Tracer caught signal 11"), whichever modules the
 * process loaded and unloaded before. The blocks stay heap chunks that the
 * threads' vectors of blocks (in their static thread-local storage, still
 * scanned) point to, so the pointers kept in modules' thread-local variables
 * are found without the runtime's notes. */
__attribute__((visibility("default"))) const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
