/* Whether a signal with a Python handler has come and its handler has not
   run yet, read without the interpreter lock. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while CPython's C signal handler has marked a signal whose Python
   handler the main thread has not run yet. One relaxed atomic load: safe
   from any thread, with or without the interpreter lock. After a handler
   that raised, the mark stays up until the interpreter's evaluation loop
   next looks at it. */
int zarnu_python_signal_pending(void);

#ifdef __cplusplus
}
#endif
