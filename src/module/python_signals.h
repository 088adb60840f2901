/* Whether a signal with a Python handler has come and its handler has not
   run yet, and whether any thread holds the interpreter lock, each read
   without the lock. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while CPython's C signal handler has marked a signal whose Python
   handler the main thread has not run yet. One relaxed atomic load: safe
   from any thread, with or without the interpreter lock. Only the
   evaluation loop and Py_MakePendingCalls lower it, before they run the
   handlers (PyErr_CheckSignals runs them and leaves it up), and they raise
   it again when a handler raised. */
int zarnu_python_signal_pending(void);

/* Nonzero while some thread holds the interpreter lock. One relaxed atomic
   load, with or without the lock; by the time the caller acts on it the
   answer may have changed, so it serves as a hint only. */
int zarnu_python_lock_held(void);

#ifdef __cplusplus
}
#endif
